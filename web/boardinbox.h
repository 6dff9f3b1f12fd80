// What the engine hands the web board: alarm changes and the mutes, kept in a bounded box
// that the board empties on its own thread. Changes of one alarm coalesce (the latest wins),
// so the box holds at most one entry per alarm; past kLimit entries it is emptied and marked
// overflowed, and the board then asks for the whole table again. Putting never blocks for
// longer than a copy under a lock, and wakes the board once per batch. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "alarm.h"
#include "mutelist.h"

namespace korvane {

class TBoardInbox {
 public:
  static constexpr size_t kDefaultLimit = 50000;

  struct TBatch {
    bool Whole = false;       // Alarms is the whole table: what is not in it is gone
    bool Overflowed = false;  // changes were lost: the whole table is needed
    std::vector<TAlarm> Alarms;
    std::optional<TMuteList> Mutes;
  };

  // `wake` is called (on the putting thread, without the lock) when the box goes from empty
  // to holding something.
  explicit TBoardInbox(std::function<void()> wake, size_t limit = kDefaultLimit);

  void Put(const TAlarm& alarm);
  void PutMutes(const TMuteList& mutes);
  // The whole table: replaces whatever is in the box.
  void PutWhole(std::vector<TAlarm> alarms, const TMuteList& mutes);

  // Everything in the box, which is then empty.
  TBatch Take();

 private:
  // Under the lock: whether the box was empty before this put.
  bool MarkFilled();
  void WakeIf(bool wasEmpty);

  std::function<void()> wake_;
  const size_t limit_;
  std::mutex mutex_;
  bool filled_ = false;
  bool whole_ = false;
  bool overflowed_ = false;
  std::map<int32_t, TAlarm> alarms_;
  std::optional<TMuteList> mutes_;
};

}  // namespace korvane
