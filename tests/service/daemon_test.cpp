// The daemon around the engine: systemd unit installation, stopping on signals, and the
// trap readings it turns into event values.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "eventually.h"
#include "loopbacksocket.h"
#include "programaction.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "snmprcv.h"
#include "systemdunit.h"
#include "testclient.h"

namespace korvane::testing {
namespace {

// Builds the argument list with the program as its first word, followed by the given options in
// order, runs it until it exits, and hands back only the exit code.
int RunService(const std::string& program, std::initializer_list<std::string> arguments) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunToEnd(words).ExitCode;
}

// Covers the whole command-line life of the unit file: install, uninstall, uninstall again when
// the file is already gone, install into a folder that does not exist, and an unknown option.
TEST(Daemon, InstallWritesANotifyUnitForThisExecutableAndUninstallRemovesIt) {
  ServiceProcess service;
  const std::string units = service.Folder() + "/units";
  std::filesystem::create_directories(units);
  const std::string program = service.Folder() + "/Korvane2_srv";

  ASSERT_EQ(RunService(program, {"--install", "--unit-dir", units}), 0);
  // The unit is read from the folder given by --unit-dir, under the fixed name
  // Korvane2_Service.service.
  const std::string unit = ReadText(units + "/Korvane2_Service.service");
  EXPECT_NE(unit.find("Type=notify"), std::string::npos);
  EXPECT_NE(unit.find("ExecStart=\"" + program + "\""), std::string::npos) << unit;
  EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos);

  ASSERT_EQ(RunService(program, {"--uninstall", "--unit-dir", units}), 0);
  EXPECT_FALSE(std::filesystem::exists(units + "/Korvane2_Service.service"));
  // Removing a unit that is not there still counts as success, so uninstalling twice exits with 0.
  EXPECT_EQ(RunService(program, {"--uninstall", "--unit-dir", units}), 0) << "already gone";
  // Only the units folder itself was created, so the missing subfolder must make the install fail
  // rather than be created.
  EXPECT_NE(RunService(program, {"--install", "--unit-dir", units + "/missing"}), 0);
  // An unknown option must give exactly exit code 2, not just any non-zero code.
  EXPECT_EQ(RunService(program, {"--bogus"}), 2);
}

TEST(Daemon, UnitQuotesPathsThatSystemdWouldSplit) {
  const std::string unit = TSystemdUnit::UnitText("/opt/my korvane/100%/Korvane2_srv");
  // systemd splits an unquoted ExecStart at spaces and expands % specifiers, so the path is quoted
  // and each % is doubled: "100%" must appear as "100%%".
  EXPECT_NE(unit.find("ExecStart=\"/opt/my korvane/100%%/Korvane2_srv\""), std::string::npos)
      << unit;
}

TEST(Daemon, UnitRunsTheServiceUnprivilegedWithItsStateInVarLib) {
  const std::string unit = TSystemdUnit::UnitText("/opt/korvane/Korvane2_srv");
  for (const char* line :
       {"User=korvane", "Environment=KORVANE_HOME=/var/lib/korvane", "ProtectSystem=strict",
        "ReadWritePaths=/var/lib/korvane", "ProtectHome=yes", "PrivateTmp=yes",
        "NoNewPrivileges=yes", "UMask=0077", "Restart=on-failure",
        "AmbientCapabilities=CAP_NET_BIND_SERVICE CAP_NET_RAW", "RuntimeDirectory=korvane",
        "RuntimeDirectoryMode=0755", "SystemCallFilter=@system-service"}) {
    // Each directive is wrapped in newlines so that only a whole line matches; "UMask=0077" inside
    // a longer line or after a comment sign would not count.
    EXPECT_NE(unit.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  }
  // No "@KORVANE_" placeholder from the template may survive in the generated text.
  EXPECT_EQ(unit.find("@KORVANE_"), std::string::npos) << "placeholder left:\n" << unit;
}

// An installed service: the program folder is read-only, KORVANE_HOME holds its state.
TEST(Daemon, KorvaneHomeHoldsTheServiceFilesAndNothingIsWrittenBesideTheProgram) {
  ServiceProcess home;
  home.WriteSettings();
  ScratchFolder programs;
  const std::string program = programs.File("Korvane2_srv");
  // The program is copied into a scratch folder, and that folder is then made owner read and
  // execute only, so any attempt to write beside the program fails.
  std::filesystem::copy_file(home.Folder() + "/Korvane2_srv", program);
  std::filesystem::permissions(
      programs.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

  ChildProcess::Options options;
  // KORVANE_HOME points at the other service's folder; the log awaited below is looked for there,
  // which shows the state lives under KORVANE_HOME.
  options.Environment = {"KORVANE_HOME=" + home.Folder() + "/"};
  options.Output = ChildProcess::Stream::kDiscard;
  ChildProcess service({program}, options);
  ASSERT_TRUE(service.Started());
  EXPECT_TRUE(home.WaitForLog("Control Server: Listen on port"));
  // A stop by SIGTERM must end with exit code 0.
  EXPECT_EQ(service.Stop(SIGTERM), 0);

  // Write permission is given back before listing, because removing the folder's entries later
  // needs it.
  std::filesystem::permissions(programs.Path(), std::filesystem::perms::owner_all);
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(programs.Path())) {
    beside.push_back(entry.path().filename());
  }
  // Only the copied program may be left in its folder, with nothing written beside it.
  EXPECT_EQ(beside, std::vector<std::string>{"Korvane2_srv"});
}

TEST(Daemon, InterruptStopsTheServiceAsCleanlyAsTerminate) {
  ServiceProcess service;
  service.Start();
  // SIGINT must give the same exit code 0 as SIGTERM, and the log line shows the trap receiver was
  // shut down on the way out.
  EXPECT_EQ(service.Stop(SIGINT), 0);
  EXPECT_TRUE(service.WaitForLog("SNMP traps receiver disabled"));
}

// Without its control channel the service is of no use, and a program that took its port
// would pass for it: it ends with an error, so that systemd restarts it and shows why.
TEST(Daemon, AControlPortOrSocketThatCannotBeOpenedEndsTheServiceWithAnError) {
  const LoopbackSocket taken(SOCK_STREAM);
  // A listening loopback socket holds the TCP port, so the service's own listen on that port must
  // fail.
  ASSERT_EQ(::listen(taken.Fd(), 1), 0);
  ServiceProcess other;
  // This live service owns the socket path that the second case points at.
  other.Start();  // a live service on its own socket
  const struct {
    const char* what;
    std::function<std::string(ServiceProcess&)> settings;  // extra lines
    const char* line;
  } cases[] = {
      {"TCP port taken",
       [&](ServiceProcess&) { return "ControlPort=" + std::to_string(taken.Port()) + "\n"; },
       "Control Server: Error listen on port "},
      {"socket of a running service",
       [&](ServiceProcess&) { return "ControlSocket=" + other.SocketPath() + "\n"; },
       "(another process listens on it)"},
      {"not a socket",
       [](ServiceProcess& service) {
         // A regular file stands where the socket should be.
         WriteText(service.Folder() + "/plain", "");
         return "ControlSocket=" + service.Folder() + "/plain\n";
       },
       "(it is not a socket)"},
  };
  // Each case starts a fresh service in its own folder and waits up to 20 s for it to exit on its
  // own; it must exit with 1 and log the reason given for that case.
  for (const auto& c : cases) {
    ServiceProcess service;
    service.WriteSettings(c.settings(service));
    const RunResult run =
        RunToEnd({service.Folder() + "/Korvane2_srv"}, {}, std::chrono::seconds(20));
    EXPECT_EQ(run.ExitCode, 1) << c.what;
    EXPECT_NE(service.Log().find(c.line), std::string::npos) << c.what << "\n" << service.Log();
  }
  // The failed starts must neither stop the other service nor take over its socket, which still
  // answers with a 12-character challenge.
  EXPECT_TRUE(other.Running()) << "the running service lost nothing";
  TestClient stillThere(TestClient::LocalSocket{other.SocketPath()});
  EXPECT_EQ(stillThere.Challenge().size(), 12u);
}

TEST(Daemon, ASocketLeftByAKilledServiceIsTakenOverAtTheNextStart) {
  ServiceProcess service;
  service.Start();
  // A SIGKILLed process has no normal exit status, so Stop reports -1, and the socket file stays
  // behind.
  ASSERT_EQ(service.Stop(SIGKILL), -1);
  ASSERT_TRUE(std::filesystem::exists(service.SocketPath()));
  // Started again in the same folder, the service must reuse the stale socket path rather than
  // fail on it.
  service.Start();
  TestClient client(TestClient::LocalSocket{service.SocketPath()});
  EXPECT_EQ(client.Challenge().size(), 12u);
}

// The unit gives the service the capabilities it needs for itself (a trap port below 1024,
// the ping's raw socket) as ambient ones; the programs its actions start get none of them.
TEST(Daemon, ProgramsTheServiceStartsInheritNoCapabilities) {
  // Changing the user id and handing out capabilities through setpriv needs root.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to start the service as another user with capabilities";
  }
  ServiceProcess service;
  service.WriteSettings();
  const std::string folder = service.Folder();
  TRule rule(nullptr);
  rule.Name = "Capabilities";
  rule.SetConditionType(ctSystem);  // fires as the service starts
  rule.SetActionType(atRun);
  // The cast holds because the rule's action type was just set to atRun.
  auto& run = static_cast<TProgramAction&>(rule.Action());
  run.Cmd = "/bin/sh";
  // The shell writes the Cap lines of its own process status into the caps file, so what is read
  // back is the capabilities of the started program.
  run.Params = "-c \"grep ^Cap /proc/self/status > " + folder + "/caps\"";
  pugi::xml_document document;
  rule.StoreXml(document.append_child("Rules"), "Rule");
  ASSERT_TRUE(document.save_file(service.RulesPath().c_str()));

  std::filesystem::rename(folder + "/Korvane2_srv", folder + "/Korvane2_srv.bin");
  // The wrapper runs the real binary under another uid with net_bind_service and net_raw as
  // inheritable and ambient capabilities, as the unit's AmbientCapabilities would.
  service.InstallScript("Korvane2_srv",
                        "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "
                        "--inh-caps=+net_bind_service,+net_raw "
                        "--ambient-caps=+net_bind_service,+net_raw \"$0.bin\"\n");
  // The folder and every file in it change owner so that the service, running under that uid, can
  // write its state and the caps file.
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
  }
  service.Start();
  ASSERT_TRUE(service.WaitForLog("Capabilities: Program '/bin/sh' launched successfully"))
      << service.Log();
  std::string caps;
  // The file is written by a separate process, so it is polled until the CapAmb line has arrived.
  ASSERT_TRUE(Eventually([&] {
    caps = ReadText(folder + "/caps");
    return caps.find("CapAmb") != std::string::npos;
  }));
  for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
    // All four capability sets must be zero, written as sixteen hexadecimal zeros after a tab.
    EXPECT_NE(caps.find(std::string(set) + ":\t0000000000000000"), std::string::npos) << set << "\n"
                                                                                      << caps;
  }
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

// A trap port the service may not bind (162 without the capability, as when the installed
// service is started by hand) is not reported as taken by another program.
TEST(TrapValues, AFailedTrapPortSaysWhy) {
  const struct {
    int error;
    const char* says;
  } cases[] = {
      {EADDRINUSE, " is probably occupied another application"},
      {EACCES,
       " may not be bound by this process: ports below 1024 need the capability "
       "CAP_NET_BIND_SERVICE"},
      {EADDRNOTAVAIL, " cannot be bound: Cannot assign requested address"},
  };
  for (const auto& c : cases) {
    // rfind with position 0 is a prefix test: the text must begin with the expected words, each
    // starting with a space, and whatever follows is not checked.
    EXPECT_EQ(TSnmpRcv::ListenFailure(c.error).rfind(c.says, 0), 0u) << c.error;
  }
}

TEST(TrapValues, EachTrapKindFillsItsEventFields) {
  const auto cold = TSnmpRcv::ColdStartEvent("127.0.0.2");
  EXPECT_EQ(cold->Kind, ekColdStart);
  EXPECT_EQ(cold->State, "alarm");
  EXPECT_EQ(cold->Value, "start");
  EXPECT_EQ(cold->SensorName, "");
  // A reading of 7 gives Value "0.7", the same one-decimal form that Tenths produces.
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
