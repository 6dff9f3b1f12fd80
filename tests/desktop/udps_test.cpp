// TUdps against simulated boxes that answer the search on loopback: the found list, the
// busy rules, configuration writes, failures and the process-wide notification table.
#include "udps.h"

#include <QTest>
#include <atomic>
#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devicesimulator.h"
#include "eventhandler.h"
#include "velmarapi.h"

namespace korvane::testing {
namespace {

using velmarapi::Bind;
using velmarapi::TUdps;
using velmarapi::TUdpsDevice;

// Binds its own member functions to one TUdps object's event slots and counts what arrives. The
// tests and the waits below read these counters and the error list.
class TUdpsEvents {
 public:
  explicit TUdpsEvents(TUdps& udps) {
    udps.OnSearchStarted.Assign(Bind(this, &TUdpsEvents::SearchStarted));
    udps.OnSearchFinished.Assign(Bind(this, &TUdpsEvents::SearchFinished));
    udps.OnWriteStarted.Assign(Bind(this, &TUdpsEvents::WriteStarted));
    udps.OnWritten.Assign(Bind(this, &TUdpsEvents::Written));
    udps.OnError.Assign(Bind(this, &TUdpsEvents::Error));
  }

  int started = 0;
  int finished = 0;
  int writeStarted = 0;
  int written = 0;
  std::vector<velmarapi::TSdkErrorEventArgs> errors;

  // Pumps Qt events for up to 10 seconds until count finished events have arrived. Any error also
  // ends the wait, so callers check errors right after.
  bool WaitFinished(int count = 1) {
    return QTest::qWaitFor([&] { return finished >= count || !errors.empty(); }, 10000);
  }
  bool WaitWritten() {
    return QTest::qWaitFor([&] { return written > 0 || !errors.empty(); }, 10000);
  }

 private:
  void SearchStarted(const velmarapi::TSdkSimpleEventArgs&) { ++started; }
  void SearchFinished(const velmarapi::TSdkSimpleEventArgs&) { ++finished; }
  void WriteStarted(const velmarapi::TSdkSimpleEventArgs&) { ++writeStarted; }
  void Written(const velmarapi::TSdkSimpleEventArgs&) { ++written; }
  void Error(const velmarapi::TSdkErrorEventArgs& args) { errors.push_back(args); }
};

class UdpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devices_ = std::make_unique<TDeviceSimulator>(std::vector<sim::TSimDeviceConfig>{
        SimBox(24, "Server room", "127.0.0.2"), SimBox(43, "Cellar", "127.0.0.3"),
        SimBox(33, "Old box", "127.0.0.4")});
    ASSERT_TRUE(devices_->Started()) << devices_->Error();
  }

  std::unique_ptr<TDeviceSimulator> devices_;
};

TEST_F(UdpsTest, SearchKeepsTheFoundDevices) {
  TUdps udps(nullptr);
  TUdpsEvents events(udps);
  TUdpsDevice device;
  // Search returns 0 when it starts and raises the started event at once. While it runs, Search,
  // FoundCount, GetDevice and SetDevice all return -2, and no second start is raised.
  ASSERT_EQ(udps.Search(), 0);
  EXPECT_EQ(events.started, 1);
  EXPECT_EQ(udps.BusyState(), TUdps::kSearching);
  EXPECT_EQ(udps.Search(), -2);
  EXPECT_EQ(udps.FoundCount(), -2);
  EXPECT_EQ(udps.GetDevice(0, device), -2);
  EXPECT_EQ(udps.SetDevice(0, device), -2);
  EXPECT_EQ(events.started, 1);

  ASSERT_TRUE(events.WaitFinished());
  // The message is streamed only when the assertion fails, that is when errors is not empty.
  ASSERT_TRUE(events.errors.empty()) << events.errors[0].Message;
  EXPECT_EQ(udps.BusyState(), TUdps::kIdle);
  ASSERT_EQ(udps.FoundCount(), 3);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(udps.GetDevice(i, device), 0);
    names.push_back(device.Name);
    if (device.Name == "Cellar") {
      EXPECT_EQ(device.Address, "127.0.0.3");
      // Cellar is the second configured box, so its web port is asked for with index 1.
      EXPECT_EQ(device.Port, devices_->WebPort(1));
      EXPECT_EQ(device.TypeCode, 43);
      EXPECT_EQ(device.Mask, "255.0.0.0");
      EXPECT_EQ(device.Mac, "00:0a:59:00:01:03");
    }
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Server room", "Cellar", "Old box"));
  // Indexes below 0, or at or past FoundCount (3), make both GetDevice and SetDevice return -3.
  for (int index : {-1, 3, 1000, 5000}) {
    EXPECT_EQ(udps.GetDevice(index, device), -3) << index;
    EXPECT_EQ(udps.SetDevice(index, device), -3) << index;
  }
}

TEST_F(UdpsTest, SearchThatFindsNothingEmptiesTheListAndStillFinishes) {
  TUdps udps(nullptr);
  TUdpsEvents events(udps);
  ASSERT_EQ(udps.Search(), 0);
  ASSERT_TRUE(events.WaitFinished(1));
  ASSERT_EQ(udps.FoundCount(), 3);
  for (const char* box : {"1", "2", "3"}) {
    // Simulator commands number the boxes from 1. With all three silent, the second search finds
    // none yet still raises finished.
    devices_->Command(std::string("answer ") + box + " silent");
  }
  ASSERT_EQ(udps.Search(), 0);
  ASSERT_TRUE(events.WaitFinished(2));
  EXPECT_EQ(events.finished, 2);
  EXPECT_EQ(udps.FoundCount(), 0);
}

TEST_F(UdpsTest, WritesAConfigurationToAFoundDevice) {
  TUdps udps(nullptr);
  TUdpsEvents events(udps);
  ASSERT_EQ(udps.Search(), 0);
  ASSERT_TRUE(events.WaitFinished());
  TUdpsDevice device;
  int index = 0;
  // Found order is not fixed, so the box is looked up by name.
  while (udps.GetDevice(index, device) == 0 && device.Name != "Server room") {
    ++index;
  }
  device.Name = "Renamed room";
  ASSERT_EQ(udps.WriteConfig(index, device), 0);
  EXPECT_EQ(events.writeStarted, 1);
  ASSERT_TRUE(events.WaitWritten());
  ASSERT_TRUE(events.errors.empty()) << events.errors[0].Message;
  EXPECT_EQ(udps.BusyState(), TUdps::kIdle);

  // A fresh search reads the names back from the boxes, showing the write reached the device
  // itself.
  ASSERT_EQ(udps.Search(), 0);
  ASSERT_TRUE(events.WaitFinished(2));
  std::vector<std::string> names;
  for (int i = 0; udps.GetDevice(i, device) == 0; ++i) {
    names.push_back(device.Name);
  }
  EXPECT_THAT(names, ::testing::Contains("Renamed room"));

  // The simulated boxes stay where they are: moving one is refused by the device.
  ASSERT_EQ(udps.GetDevice(0, device), 0);
  device.Port += 1;
  // WriteConfig still returns 0. The refusal arrives later as an error event of kind kWriteFailed
  // carrying the device's number, and the busy state returns to idle.
  ASSERT_EQ(udps.WriteConfig(0, device), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !events.errors.empty(); }, 10000));
  EXPECT_EQ(events.errors[0].Kind, TUdps::kWriteFailed);
  EXPECT_EQ(events.errors[0].ErrorNumber, 104);
  EXPECT_EQ(udps.BusyState(), TUdps::kIdle);
}

TEST_F(UdpsTest, RefusedSearchRaisesErrorKindZero) {
  velmarapi::TLibSettings settings = velmarapi::GetSettings();
  settings.UdpPort = 0;  // not a port the library sends to
  velmarapi::SetSettings(settings);
  TUdps udps(nullptr);
  TUdpsEvents events(udps);
  // With port 0, Search fails at once: it returns -1, raises one kSearchFailed error synchronously
  // and never raises started.
  EXPECT_EQ(udps.Search(), -1);
  ASSERT_EQ(events.errors.size(), 1u);
  EXPECT_EQ(events.errors[0].Kind, TUdps::kSearchFailed);
  EXPECT_EQ(events.errors[0].ErrorNumber, 4);
  EXPECT_EQ(events.started, 0);
  EXPECT_EQ(udps.BusyState(), TUdps::kIdle);
}

TEST_F(UdpsTest, NextFirstObjectInstallsTheNotificationTableAgain) {
  std::atomic<int> foreignFinished = 0;
  {
    TUdps udps(nullptr);
    TUdpsEvents events(udps);
    // Someone else takes the process-wide table (the relay output chooser does).
    velmarapi::TUdpHandlers foreign;
    foreign.SearchFinished = [&](intptr_t) { ++foreignFinished; };
    velmarapi::UdpSetHandlers(foreign);
    // The raw UdpSearch reports only to the foreign table's SearchFinished.
    ASSERT_EQ(velmarapi::UdpSearch(1, 0), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return foreignFinished == 1; }, 10000));
    // While the first object lives, a second one does not take the table back.
    TUdps second(nullptr);
    TUdpsEvents secondEvents(second);
    // While the first TUdps still exists, the second object's search is reported to the foreign
    // table and not to secondEvents.
    ASSERT_EQ(second.Search(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return foreignFinished == 2; }, 10000));
    EXPECT_EQ(secondEvents.finished, 0);
  }
  // Once both earlier objects are gone, a new TUdps installs its own table again: its search
  // finishes through its own events, and the foreign counter stays at 2.
  TUdps udps(nullptr);
  TUdpsEvents events(udps);
  ASSERT_EQ(udps.Search(), 0);
  ASSERT_TRUE(events.WaitFinished());
  EXPECT_EQ(events.finished, 1);
  EXPECT_EQ(udps.FoundCount(), 3);
  EXPECT_EQ(foreignFinished, 2);
}

}  // namespace
}  // namespace korvane::testing
