// How often a text occurs in another, overlapping ones counted: log lines in a service log,
// lines in a program's output.
#pragma once

#include <cstddef>
#include <string>

namespace korvane::testing {

inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace korvane::testing
