// The files of the alarm table and of the mutes in the service's folder: XML, each replaced
// atomically (temporary file, fsync, rename) as a whole. Engine thread only.
#pragma once

#include <string>

namespace korvane {

class TAlarmTable;
class TMuteKeeper;

class TAlarmStore {
 public:
  TAlarmStore(std::string tablePath, std::string mutesPath);

  // Reads the files into `table` and `mutes`; a missing file leaves them empty. A file that
  // is there but does not read is kept as "<path>.damaged" (so that the next save does not
  // destroy it) and the text of `problems` says so.
  void Load(TAlarmTable& table, TMuteKeeper& mutes, std::string& problems) const;
  bool SaveTable(const TAlarmTable& table) const;
  bool SaveMutes(const TMuteKeeper& mutes) const;

  const std::string& TablePath() const { return tablePath_; }
  const std::string& MutesPath() const { return mutesPath_; }

 private:
  std::string tablePath_;
  std::string mutesPath_;
};

}  // namespace korvane
