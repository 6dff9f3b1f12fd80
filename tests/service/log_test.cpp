// The service log as an operator's tools see it: a log moved away (logrotate) is followed by
// a new one, and what the service logged before a stop is in the file after it.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "controlprotocol.h"
#include "eventually.h"
#include "occurrences.h"
#include "records.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "testclient.h"
#include "testdata.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

TEST(ServiceLog, AFileMovedAwayIsFollowedByANewOneWithinASecond) {
  ServiceProcess service;
  service.Start();
  const std::string moved = service.LogPath() + ".1";
  std::filesystem::rename(service.LogPath(), moved);
  // Every connection logs a line; the service notices the move at a line within a second.
  int connections = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Eventually(
      [&] {
        TestClient client(service.ControlPort());
        client.Challenge();
        ++connections;
        return std::filesystem::exists(service.LogPath()) &&
               service.Log().find("Control Server: Client connected") != std::string::npos;
      },
      5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // Lines before the notice went on in the moved file; none was lost.
  EXPECT_TRUE(Eventually([&] {
    return Occurrences(ReadText(moved) + service.Log(), "Control Server: Client connected") ==
           static_cast<size_t>(connections);
  }));
}

TEST(ServiceLog, AStopLosesNoLineThatWasLogged) {
  ServiceProcess service;
  service.Start();
  TestClient watcher(service.ControlPort());
  watcher.Announce();
  TestClient admin(service.ControlPort());
  ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
  TTestData request(nullptr);
  request.TestRule().Name = "Burst";
  request.TestRule().Action().NormalPopupMsg = "popup";
  constexpr int kTests = 500;
  for (int i = 0; i < kTests; ++i) {
    admin.SendData(dcTest, 0, Encode(request));
  }
  // Each test action shows its pop-up after its lines were logged.
  for (int i = 0; i < kTests; ++i) {
    ASSERT_TRUE(watcher.WaitForData(dcEvent)) << i;
  }
  EXPECT_EQ(service.Stop(), 0);
  EXPECT_EQ(Occurrences(service.Log(), "Burst: Test action runnig"), static_cast<size_t>(kTests));
  EXPECT_NE(service.Log().find("Service stopping: "), std::string::npos);
}

}  // namespace
}  // namespace korvane::testing
