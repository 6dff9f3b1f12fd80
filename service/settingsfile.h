// The `GENERAL` section of the service settings file as the global settings record sees it.
// `SmtpPass` is sealed in the file and plain in the record; an older plain value is read as
// it stands and sealed at the next store.
#pragma once

#include <string>

namespace korvane {

class TGlobal;
class TSecretBox;

class TSettingsFile {
 public:
  // `secrets` must outlive this object.
  TSettingsFile(std::string path, TSecretBox& secrets);

  const std::string& Path() const { return path_; }

  // Reads every key with its default; a missing file gives the defaults.
  void Load(TGlobal& global) const;
  // Writes the keys of TGlobalField::All() in one replacement of the file: all of them, or
  // on false none. Other keys of the section are never touched.
  bool Store(const TGlobal& global) const;

 private:
  std::string path_;
  TSecretBox& secrets_;
};

}  // namespace korvane
