#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "atomicfile.h"
#include "paths.h"
#include "scratchfolder.h"

namespace korvane {
namespace {

TEST(ChangeFileExt, ReplacesOnlyTheLastComponentsExtension) {
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"/opt/korvane/Korvane2_srv", ".ini", "/opt/korvane/Korvane2_srv.ini"},
      {"/opt/korvane/Korvane2_srv.exe", ".xml", "/opt/korvane/Korvane2_srv.xml"},
      {"/opt/k.d/Korvane2_srv", ".log", "/opt/k.d/Korvane2_srv.log"},
      {"/var/log/Korvane2_srv.log", "_241213_171805.log",
       "/var/log/Korvane2_srv_241213_171805.log"},
      {"/home/u/.hidden", ".ini", "/home/u/.hidden.ini"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChangeFileExt(c.path, c.extension), c.expected) << c.path;
  }
}

TEST(DirectoryOf, HasNoTrailingSeparator) {
  EXPECT_EQ(DirectoryOf("/opt/korvane/Korvane2_srv"), "/opt/korvane");
  EXPECT_EQ(DirectoryOf("/Korvane2_srv"), "/");
  EXPECT_EQ(DirectoryOf("Korvane2_srv"), ".");
}

TEST(ExecutablePath, NamesThisTestBinary) {
  EXPECT_NE(ExecutablePath().find("common_tests"), std::string::npos);
}

class AtomicFileTest : public ::testing::Test {
 protected:
  const testing::ScratchFolder folder_;
  const std::string dir_ = folder_.Path();
};

TEST_F(AtomicFileTest, NewFileIsPrivateAndExistingModeIsKept) {
  const std::string path = dir_ + "/rules.xml";
  ASSERT_TRUE(WriteFileAtomically(path, "first"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "second"));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  std::string content;
  ASSERT_TRUE(ReadWholeFile(path, content));
  EXPECT_EQ(content, "second");
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// A service running as root replaces a file that its own user or the password utility owns.
TEST_F(AtomicFileTest, ReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  const std::string path = dir_ + "/settings.ini";
  ASSERT_TRUE(WriteFileAtomically(path, "first"));
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "second"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The password utility run as root on the service's fresh folder leaves a file that the
// service (the folder's owner) can read.
TEST_F(AtomicFileTest, ANewFileThatRootWritesInAnotherUsersFolderIsTheFolderOwners) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
  const std::string path = dir_ + "/Korvane2_srv.ini";
  ASSERT_TRUE(WriteFileAtomically(path, "[GENERAL]\n"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "still private to its owner";
}

TEST_F(AtomicFileTest, FailureLeavesTheOldFile) {
  const std::string path = dir_ + "/missing-folder/rules.xml";
  EXPECT_FALSE(WriteFileAtomically(path, "x"));
  std::string content;
  EXPECT_FALSE(ReadWholeFile(path, content));
}

// Only a regular file is replaced: a link would become a file of its own (and lose what it
// points to), and a folder or a pipe is never what a store means.
TEST_F(AtomicFileTest, ATargetThatIsNotARegularFileIsRefused) {
  const std::string real = dir_ + "/real.xml";
  ASSERT_TRUE(WriteFileAtomically(real, "real"));
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"link", [&](const std::string& path) { std::filesystem::create_symlink(real, path); }},
      {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
      {"pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    const std::string path = dir_ + "/" + c.name;
    c.make(path);
    EXPECT_FALSE(WriteFileAtomically(path, "new")) << c.name;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << c.name;
    EXPECT_FALSE(S_ISREG(st.st_mode)) << c.name;
  }
  std::string content;
  ASSERT_TRUE(ReadWholeFile(real, content));
  EXPECT_EQ(content, "real");
  // No temporary file was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 4);
}

}  // namespace
}  // namespace korvane
