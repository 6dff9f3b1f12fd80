// A settings file with the semantics of a Windows INI file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Every read reads the file afresh and every write reads, changes one key and replaces the
// file atomically, so several programs can each keep their own keys in one file (the
// password utility writes `Password` while the service writes its settings). Writers in the
// same folder are serialised by a lock on the folder. A missing or unreadable file reads
// as empty. Section and key names are case-insensitive; values are text. Holds no open
// file; any thread may use its own object.
class TIniFile {
 public:
  explicit TIniFile(std::string path);

  const std::string& Path() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // A value that is not a decimal 32-bit number gives `defaultValue`.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // Hex digits of either case, two per byte, read up to the first pair that is not hex.
  std::vector<uint8_t> ReadBinary(std::string_view section, std::string_view key) const;

  // False when the file cannot be written (then it is unchanged) or the names or the value
  // cannot be carried by an INI line (a line break in the value, "=" in the key...).
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Sets every key of `values` in `section` and replaces the file once: afterwards either
  // all of them are written or, on false, none.
  bool WriteStrings(std::string_view section,
                    std::span<const std::pair<std::string, std::string>> values);
  bool WriteInteger(std::string_view section, std::string_view key, int value);
  // Upper-case hex, two digits per byte.
  bool WriteBinary(std::string_view section, std::string_view key, std::span<const uint8_t> value);

  // Removes the temporary files that writers killed mid-write left beside the file, holding
  // the writers' lock meanwhile; how many.
  int RemoveStaleTemporaries();

 private:
  std::string path_;
};

}  // namespace korvane
