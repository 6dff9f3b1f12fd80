/*
 * Reads and writes the answer to a tried rule: the fixed fields and a hit count, then that many
 * nested hit records. Reading checks the count before allocating, and replaces Hits only when
 * every hit was read.
 */
#include "tryresult.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TTryResult::TTryResult() : TPersist(rtTryResult) {}

int TTryResult::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  int32_t count = 0;
  in.Header(*this).Int(Code).Int(Tried).Int(Fired).Str(Reasons).Int(count);
  // A negative count, or one above kMaxHits, is refused before the vector is sized, so a damaged
  // message cannot ask for a huge allocation.
  if (in.Result() < 0 || count < 0 || static_cast<size_t>(count) > kMaxHits) {
    return -1;
  }
  std::vector<TTryHit> hits(static_cast<size_t>(count));
  for (TTryHit& hit : hits) {
    in.Record(hit);
  }
  // On a failed read Hits keeps its earlier contents, although the fixed fields above are already
  // overwritten.
  if (in.Result() >= 0) {
    Hits = std::move(hits);
  }
  return in.Result();
}

int TTryResult::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  out.Header(*this).Int(Code).Int(Tried).Int(Fired).Str(Reasons).Int(
      static_cast<int32_t>(Hits.size()));
  for (const TTryHit& hit : Hits) {
    out.Record(hit);
  }
  return out.Result();
}

}  // namespace korvane
