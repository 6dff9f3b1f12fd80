/*
 * Carries a program path and its parameters as one binary record: a header, then the two texts.
 * Both directions walk the single field list in Items, so they stay in step.
 */
#include "execdata.h"

#include <utility>

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TExecData::TExecData(std::string cmd, std::string params)
    : TPersist(rtExecData), Cmd(std::move(cmd)), Params(std::move(params)) {}

template <class Self, class Cursor>
Cursor& TExecData::Items(Self& self, Cursor& cursor) {
  // Cmd comes before Params; swapping them would read existing records into the wrong fields.
  return cursor.Header(self).Str(self.Cmd).Str(self.Params);
}

int TExecData::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in).Result();
}

int TExecData::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

}  // namespace korvane
