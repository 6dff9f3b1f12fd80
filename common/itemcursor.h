// Position of a cursor that reads or writes the items of a binary record in a buffer of
// known size. The first defect sticks: later steps are ignored and Result() stays -1.
#pragma once

namespace korvane {

class TItemCursor {
 public:
  explicit TItemCursor(int size) : size_(size) {}

  // Moves on by the byte count of one item's read or write; a negative count (the item's own
  // defect) or one past the end of the buffer is a defect.
  void Advance(int count);

  bool Failed() const { return failed_; }
  int Offset() const { return position_; }
  int Remaining() const { return size_ - position_; }
  // Bytes done so far, or -1 after a defect.
  int Result() const { return failed_ ? -1 : position_; }

 private:
  int size_;
  int position_ = 0;
  bool failed_ = false;
};

}  // namespace korvane
