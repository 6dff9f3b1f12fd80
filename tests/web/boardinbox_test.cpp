// The box between the engine and the web board: changes of an alarm coalesce, the board is
// woken once per batch, a whole table replaces what waits, and a box that overflows asks for
// the whole table instead of growing.
#include "boardinbox.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TAlarm Alarm(int32_t id, int32_t count) {
  TAlarm alarm;
  alarm.ID = id;
  alarm.Count = count;
  return alarm;
}

TEST(BoardInbox, CoalescesChangesAndWakesOncePerBatch) {
  int wakes = 0;
  TBoardInbox inbox([&] { ++wakes; });
  inbox.Put(Alarm(1, 1));
  inbox.Put(Alarm(2, 1));
  inbox.Put(Alarm(1, 2));
  TMuteList mutes;
  mutes.Mutes.emplace_back();
  inbox.PutMutes(mutes);
  EXPECT_EQ(wakes, 1);

  TBoardInbox::TBatch batch = inbox.Take();
  EXPECT_FALSE(batch.Whole);
  EXPECT_FALSE(batch.Overflowed);
  ASSERT_EQ(batch.Alarms.size(), 2u);
  EXPECT_EQ(batch.Alarms[0].ID, 1);
  EXPECT_EQ(batch.Alarms[0].Count, 2) << "the latest change of an alarm wins";
  ASSERT_TRUE(batch.Mutes);
  EXPECT_EQ(batch.Mutes->Mutes.size(), 1u);

  EXPECT_TRUE(inbox.Take().Alarms.empty());
  inbox.Put(Alarm(3, 1));
  EXPECT_EQ(wakes, 2) << "an emptied box wakes the board again";
}

TEST(BoardInbox, OverflowAsksForTheWholeTableWhichReplacesWhatWaits) {
  TBoardInbox inbox([] {}, 3);
  for (int32_t id = 1; id <= 3; ++id) {
    inbox.Put(Alarm(id, 1));
  }
  inbox.Put(Alarm(2, 5));  // a known alarm still fits
  inbox.Put(Alarm(4, 1));  // a fourth does not
  inbox.Put(Alarm(5, 1));
  TBoardInbox::TBatch batch = inbox.Take();
  EXPECT_TRUE(batch.Overflowed);
  EXPECT_TRUE(batch.Alarms.empty());

  inbox.Put(Alarm(6, 1));
  inbox.PutWhole({Alarm(7, 1), Alarm(8, 1)}, TMuteList());
  batch = inbox.Take();
  EXPECT_TRUE(batch.Whole);
  EXPECT_FALSE(batch.Overflowed);
  ASSERT_EQ(batch.Alarms.size(), 2u);
  EXPECT_EQ(batch.Alarms[0].ID, 7);
  EXPECT_TRUE(batch.Mutes);
}

}  // namespace
}  // namespace korvane
