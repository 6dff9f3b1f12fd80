// A request to start a program in the logged-on user's session.
#pragma once

#include <string>

#include "persist.h"

namespace korvane {

class TExecData : public TPersist {
 public:
  TExecData(std::string cmd, std::string params);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;

  std::string Cmd;     // program path
  std::string Params;  // its parameters

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
