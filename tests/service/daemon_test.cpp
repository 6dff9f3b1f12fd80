// The daemon around the engine: systemd unit installation, stopping on signals, and the
// trap readings it turns into event values.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "ruledata.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "snmprcv.h"
#include "systemdunit.h"

namespace korvane::testing {
namespace {

int RunService(const std::string& program, std::initializer_list<std::string> arguments) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunToEnd(words).ExitCode;
}

TEST(Daemon, InstallWritesANotifyUnitForThisExecutableAndUninstallRemovesIt) {
  ServiceProcess service;
  const std::string units = service.Folder() + "/units";
  std::filesystem::create_directories(units);
  const std::string program = service.Folder() + "/Korvane2_srv";

  ASSERT_EQ(RunService(program, {"--install", "--unit-dir", units}), 0);
  const std::string unit = ReadText(units + "/Korvane2_Service.service");
  EXPECT_NE(unit.find("Type=notify"), std::string::npos);
  EXPECT_NE(unit.find("ExecStart=\"" + program + "\""), std::string::npos) << unit;
  EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos);

  ASSERT_EQ(RunService(program, {"--uninstall", "--unit-dir", units}), 0);
  EXPECT_FALSE(std::filesystem::exists(units + "/Korvane2_Service.service"));
  EXPECT_EQ(RunService(program, {"--uninstall", "--unit-dir", units}), 0) << "already gone";
  EXPECT_NE(RunService(program, {"--install", "--unit-dir", units + "/missing"}), 0);
  EXPECT_EQ(RunService(program, {"--bogus"}), 2);
}

TEST(Daemon, UnitQuotesPathsThatSystemdWouldSplit) {
  const std::string unit = TSystemdUnit::UnitText("/opt/my korvane/100%/Korvane2_srv");
  EXPECT_NE(unit.find("ExecStart=\"/opt/my korvane/100%%/Korvane2_srv\""), std::string::npos)
      << unit;
}

TEST(Daemon, UnitRunsTheServiceUnprivilegedWithItsStateInVarLib) {
  const std::string unit = TSystemdUnit::UnitText("/opt/korvane/Korvane2_srv");
  for (const char* line :
       {"User=korvane", "Environment=KORVANE_HOME=/var/lib/korvane", "ProtectSystem=strict",
        "ReadWritePaths=/var/lib/korvane", "ProtectHome=yes", "PrivateTmp=yes",
        "NoNewPrivileges=yes", "UMask=0077", "Restart=on-failure",
        "AmbientCapabilities=CAP_NET_BIND_SERVICE CAP_NET_RAW"}) {
    EXPECT_NE(unit.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  }
  EXPECT_EQ(unit.find("@"), std::string::npos) << "placeholder left:\n" << unit;
}

// An installed service: the program folder is read-only, KORVANE_HOME holds its state.
TEST(Daemon, KorvaneHomeHoldsTheServiceFilesAndNothingIsWrittenBesideTheProgram) {
  ServiceProcess home;
  home.WriteSettings();
  ScratchFolder programs;
  const std::string program = programs.File("Korvane2_srv");
  std::filesystem::copy_file(home.Folder() + "/Korvane2_srv", program);
  std::filesystem::permissions(
      programs.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

  ChildProcess::Options options;
  options.Environment = {"KORVANE_HOME=" + home.Folder() + "/"};
  options.Output = ChildProcess::Stream::kDiscard;
  ChildProcess service({program}, options);
  ASSERT_TRUE(service.Started());
  EXPECT_TRUE(home.WaitForLog("Control Server: Listen on port"));
  EXPECT_EQ(service.Stop(SIGTERM), 0);

  std::filesystem::permissions(programs.Path(), std::filesystem::perms::owner_all);
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(programs.Path())) {
    beside.push_back(entry.path().filename());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"Korvane2_srv"});
}

TEST(Daemon, InterruptStopsTheServiceAsCleanlyAsTerminate) {
  ServiceProcess service;
  service.Start();
  EXPECT_EQ(service.Stop(SIGINT), 0);
  EXPECT_TRUE(service.WaitForLog("SNMP traps receiver disabled"));
}

TEST(TrapValues, ReadingsInTenthsHaveOneDecimal) {
  struct Case {
    int tenths;
    const char* text;
  } cases[] = {{235, "23.5"}, {-25, "-2.5"}, {-5, "-0.5"},
               {7, "0.7"},    {0, "0.0"},    {-2147483647 - 1, "-214748364.8"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TSnmpRcv::Tenths(c.tenths), c.text) << c.tenths;
  }
}

TEST(TrapValues, EachTrapKindFillsItsEventFields) {
  const auto cold = TSnmpRcv::ColdStartEvent("127.0.0.2");
  EXPECT_EQ(cold->Kind, ekColdStart);
  EXPECT_EQ(cold->State, "alarm");
  EXPECT_EQ(cold->Value, "start");
  EXPECT_EQ(cold->SensorName, "");
  const auto sensor = TSnmpRcv::SensorEvent("127.0.0.2", "00:0a", "Box", 7, "Temp", "normal", "C");
  EXPECT_EQ(sensor->Kind, ekSensorTrap);
  EXPECT_EQ(sensor->Source, esTrap);
  EXPECT_EQ(sensor->Value, "0.7");
  EXPECT_EQ(sensor->Unit, "C");
  const auto binary = TSnmpRcv::BinaryEvent("127.0.0.2", "00:0a", "Box", "Door", "on", "alarm");
  EXPECT_EQ(binary->Kind, ekBinaryTrap);
  EXPECT_EQ(binary->SensorName, "Door");
  EXPECT_EQ(binary->Value, "on");
  EXPECT_EQ(binary->State, "alarm");
}

}  // namespace
}  // namespace korvane::testing
