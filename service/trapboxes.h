// The boxes that send traps, by address, and their file: a box is learned from its first trap
// and kept until it is forgotten, with its settings and the times of its traps. A plain
// structure: the silence watch decides what changes. Engine thread only.
#pragma once

#include <map>
#include <string>

#include "trapbox.h"

namespace korvane {

class TTrapBoxes {
 public:
  using TBoxes = std::map<std::string, TTrapBox>;  // by address

  explicit TTrapBoxes(std::string path) : path_(std::move(path)) {}

  // Reads the file: empty, or what was wrong with it (a file that does not read is kept aside
  // as <path>.damaged and the service starts without boxes).
  std::string Load();
  // Replaces the file atomically; false (errno says why) when it cannot be written.
  bool Save() const;
  const std::string& Path() const { return path_; }

  // The box at `address`, null when there is none.
  TTrapBox* Find(const std::string& address);
  // Adds a box at `address` first heard at `now`; an existing one is returned as it is.
  TTrapBox& Add(const std::string& address, double now);
  void Remove(const std::string& address);

  TBoxes& All() { return boxes_; }
  const TBoxes& All() const { return boxes_; }

 private:
  std::string path_;
  TBoxes boxes_;
};

}  // namespace korvane
