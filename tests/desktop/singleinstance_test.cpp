// The single-instance guard: one holder per name, seen by others, given up with the guard.
#include "singleinstance.h"

#include <QDir>
#include <QFile>
#include <memory>

#include <gtest/gtest.h>

#include "scratchfolder.h"

namespace korvane::testing {
namespace {

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1); }

  ScratchFolder runtime_;  // mode 0700, as the runtime folder must be
};

TEST_F(SingleInstance, OneHolderPerNameUntilItGoes) {
  const QString name = QStringLiteral("Korvane_mutex");
  EXPECT_EQ(TSingleInstance::LockPath(name),
            QString::fromStdString(runtime_.File("Korvane_mutex.lock")));
  EXPECT_FALSE(TSingleInstance::IsHeld(name));

  auto first = std::make_unique<TSingleInstance>(name);
  ASSERT_TRUE(first->Acquire());
  EXPECT_TRUE(first->Acquire()) << "taking it again is no conflict";
  EXPECT_TRUE(TSingleInstance::IsHeld(name));
  EXPECT_TRUE(QFile::exists(TSingleInstance::LockPath(name)));

  TSingleInstance second(name);
  EXPECT_FALSE(second.Acquire());
  TSingleInstance other(QStringLiteral("Korvane_tools_mutex"));
  EXPECT_TRUE(other.Acquire()) << "names do not interfere";

  first.reset();
  EXPECT_FALSE(TSingleInstance::IsHeld(name));
  EXPECT_TRUE(second.Acquire());
}

}  // namespace
}  // namespace korvane::testing
