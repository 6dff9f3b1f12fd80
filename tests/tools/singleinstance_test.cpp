// One tray notifier per session: the named lock, and the real program started twice.
#include "singleinstance.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QSysInfo>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "clientsettings.h"
#include "eventually.h"
#include "scratchfolder.h"
#include "serviceprocess.h"

namespace korvane::testing {
namespace {

TEST(SingleInstance, OneHolderPerNameWhileItLives) {
  std::optional<TSingleInstance> first(std::in_place, QStringLiteral("korvane_test_mutex"));
  EXPECT_TRUE(first->Acquire());
  {
    TSingleInstance second(QStringLiteral("korvane_test_mutex"));
    EXPECT_FALSE(second.Acquire());
  }
  TSingleInstance other(QStringLiteral("korvane_other_mutex"));
  EXPECT_TRUE(other.Acquire()) << "names are independent";
  first.reset();
  EXPECT_FALSE(QFile::exists(TSingleInstance::LockPath(QStringLiteral("korvane_test_mutex"))));
  TSingleInstance next(QStringLiteral("korvane_test_mutex"));
  EXPECT_TRUE(next.Acquire()) << "free again once the holder has gone";
}

TEST(SingleInstance, TakesOverTheLockOfAProcessThatDied) {
  // The lock file a killed tray leaves behind names a process that no longer runs.
  pid_t dead = -1;
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  ASSERT_EQ(posix_spawn(&dead, program, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(dead, &status, 0), dead);
  WriteText(TSingleInstance::LockPath(QStringLiteral("korvane_stale_mutex")).toStdString(),
            std::to_string(dead) + "\nKorvane_tools\n" + QSysInfo::machineHostName().toStdString() +
                "\n");
  TSingleInstance taken(QStringLiteral("korvane_stale_mutex"));
  EXPECT_TRUE(taken.Acquire());
}

TEST(ToolsProgram, ASecondInstanceEndsAtOnceAndTheFirstKeepsRunning) {
  // The program reads its connection from the client settings file: this machine, where
  // nothing listens on the socket named.
  ScratchFolder appData;
  TClientSettings settings;
  settings.Port = FreePort();
  settings.Socket = appData.File("nothing.sock");
  ::setenv("APPDATA", appData.Path().c_str(), 1);
  ASSERT_TRUE(settings.Store(TClientSettings::DefaultPath()));

  const QString lock = TSingleInstance::LockPath(QStringLiteral("Korvane_tools_mutex"));
  ChildProcess first({KORVANE_TOOLS_BINARY});
  ASSERT_TRUE(Eventually([&] { return QFile::exists(lock); }));
  EXPECT_TRUE(Eventually([] {
    return QFile::exists(
        TSingleInstance::LockPath(QStringLiteral("korvane_client_install_uninstall_mutex")));
  }));

  const RunResult second = RunToEnd({KORVANE_TOOLS_BINARY});
  ::unsetenv("APPDATA");
  EXPECT_EQ(second.ExitCode, 0) << second.Err;
  EXPECT_EQ(second.Out, "");
  // The first still holds its lock: the second neither took nor removed it.
  EXPECT_TRUE(QFile::exists(lock));
  EXPECT_FALSE(TSingleInstance(QStringLiteral("Korvane_tools_mutex")).Acquire());
}

}  // namespace
}  // namespace korvane::testing
