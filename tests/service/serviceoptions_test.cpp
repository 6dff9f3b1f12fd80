// The service's own keys of its settings file: a value out of range keeps the default.
#include "serviceoptions.h"

#include <gtest/gtest.h>

#include "inifile.h"
#include "scratchfolder.h"

namespace korvane::testing {
namespace {

// Each case writes one line under GENERAL and reads the options back; for example 0, -2 and 3601
// fall outside 1 to 3600, so the default of 5 seconds stays.
TEST(ServiceOptions, DeviceReadTimeoutTakesSecondsUpToAnHour) {
  struct Case {
    const char* line;  // in GENERAL; empty: no such key
    int seconds;
  } cases[] = {
      {"", 5},
      {"DeviceReadTimeout=3", 3},
      {"DeviceReadTimeout=3600", 3600},
      {"DeviceReadTimeout=0", 5},
      {"DeviceReadTimeout=-2", 5},
      {"DeviceReadTimeout=3601", 5},
      {"DeviceReadTimeout=99999999", 5},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    const std::string path = folder.File("Korvane2_srv.ini");
    // With the empty case this writes a section header and a blank line, so the key is absent
    // rather than empty.
    WriteText(path, std::string("[GENERAL]\n") + c.line + "\n");
    // Streaming the line names the failing case, since all cases share one test.
    EXPECT_EQ(TServiceOptions::Read(TIniFile(path)).DeviceReadTimeoutSeconds, c.seconds) << c.line;
  }
}

// The keys that decide who reaches the service: an installation without them is closed.
TEST(ServiceOptions, TheBuiltInPasswordStaysClosedUnlessSetToOne) {
  struct Case {
    const char* lines;
    bool allowBuiltIn;
    int peerLimit;
    const char* socket;
  } cases[] = {
      {"", false, 16, ""},
      {"AllowBuiltInPassword=1\nPeerConnectionLimit=4\n", true, 4, ""},
      {"AllowBuiltInPassword=yes\nPeerConnectionLimit=0\n", false, 16, ""},
      {"AllowBuiltInPassword=2\nPeerConnectionLimit=-3\n", false, 16, ""},
      {"ControlSocket=/run/k/k.sock\n", false, 16, "/run/k/k.sock"},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    const std::string path = folder.File("Korvane2_srv.ini");
    WriteText(path, std::string("[GENERAL]\n") + c.lines);
    // Only "1" allows the built-in password: "yes" and "2" leave it off, and a limit of 0 or -3
    // keeps the default of 16 peers.
    const TServiceOptions options = TServiceOptions::Read(TIniFile(path));
    EXPECT_EQ(options.AllowBuiltInPassword, c.allowBuiltIn) << c.lines;
    EXPECT_EQ(options.PeerConnectionLimit, c.peerLimit) << c.lines;
    EXPECT_EQ(options.ControlSocket, c.socket) << c.lines;
    // No case sets AdminGroup, so every case expects its default.
    EXPECT_EQ(options.AdminGroup, "korvane-admin") << c.lines;
  }
}

// A RuleLimit of 0 or below keeps 20000; of the PollLog values tried, only "changes" turns
// QuietPollLog on, while "full" and "quiet" leave it off.
TEST(ServiceOptions, RuleLimitAndPollLogDetail) {
  struct Case {
    const char* lines;  // in GENERAL
    int ruleLimit;
    bool quietPollLog;
  } cases[] = {
      {"", 20000, false},
      {"RuleLimit=500\nPollLog=changes\n", 500, true},
      {"RuleLimit=0\nPollLog=full\n", 20000, false},
      {"RuleLimit=-3\nPollLog=quiet\n", 20000, false},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    const std::string path = folder.File("Korvane2_srv.ini");
    WriteText(path, std::string("[GENERAL]\n") + c.lines);
    const TServiceOptions options = TServiceOptions::Read(TIniFile(path));
    EXPECT_EQ(options.RuleLimit, c.ruleLimit) << c.lines;
    EXPECT_EQ(options.QuietPollLog, c.quietPollLog) << c.lines;
  }
}

}  // namespace
}  // namespace korvane::testing
