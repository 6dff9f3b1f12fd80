/*
 * Collects alarm changes and mute lists from any thread under one mutex and hands them over as one
 * batch on Take. Alarms are keyed by ID, so repeated changes of one alarm keep only the newest.
 * The wake callback runs outside the lock, and only for the first put after a Take.
 */
#include "boardinbox.h"

#include <utility>

namespace korvane {

TBoardInbox::TBoardInbox(std::function<void()> wake, size_t limit)
    : wake_(std::move(wake)), limit_(limit) {}

bool TBoardInbox::MarkFilled() {
  // True only for the first put since the last Take, which clears filled_.
  return !std::exchange(filled_, true);
}

void TBoardInbox::WakeIf(bool wasEmpty) {
  if (wasEmpty && wake_) {
    wake_();
  }
}

void TBoardInbox::Put(const TAlarm& alarm) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = MarkFilled();
    if (overflowed_) {
      return;  // the whole table follows anyway
    }
    // A new ID at the limit drops every kept change instead of growing, while an ID already held
    // is still replaced; with limit 2 holding IDs 1 and 2, putting 3 empties the map, but putting
    // 2 again only updates it.
    if (alarms_.size() >= limit_ && alarms_.count(alarm.ID) == 0) {
      alarms_.clear();
      whole_ = false;
      overflowed_ = true;
    } else {
      alarms_.insert_or_assign(alarm.ID, alarm);
    }
  }
  WakeIf(wasEmpty);
}

void TBoardInbox::PutMutes(const TMuteList& mutes) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = MarkFilled();
    mutes_ = mutes;
  }
  WakeIf(wasEmpty);
}

void TBoardInbox::PutWhole(std::vector<TAlarm> alarms, const TMuteList& mutes) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = MarkFilled();
    alarms_.clear();
    for (TAlarm& alarm : alarms) {
      const int32_t id = alarm.ID;
      alarms_.insert_or_assign(id, std::move(alarm));
    }
    whole_ = true;
    overflowed_ = false;
    mutes_ = mutes;
  }
  WakeIf(wasEmpty);
}

TBoardInbox::TBatch TBoardInbox::Take() {
  TBatch batch;
  std::map<int32_t, TAlarm> alarms;
  {
    std::lock_guard lock(mutex_);
    batch.Whole = std::exchange(whole_, false);
    batch.Overflowed = std::exchange(overflowed_, false);
    batch.Mutes = std::exchange(mutes_, std::nullopt);
    // Swapped out under the lock and turned into a vector after it is released.
    alarms.swap(alarms_);
    filled_ = false;
  }
  batch.Alarms.reserve(alarms.size());
  for (auto& [id, alarm] : alarms) {
    batch.Alarms.push_back(std::move(alarm));
  }
  return batch;
}

}  // namespace korvane
