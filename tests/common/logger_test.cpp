#include "logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paths.h"
#include "scratchfolder.h"

namespace korvane {
namespace {

using testing::ReadText;

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute,
                                                int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

class LoggerTest : public ::testing::Test {
 protected:
  LoggerTest() : logger_(LogName(), [this] { return now_; }) {
    logger_.OnLog = [this](const std::string& text) { forwarded_.push_back(text); };
  }
  std::string LogName() const { return folder_.File("Korvane2_srv.log"); }

  testing::ScratchFolder folder_;
  std::chrono::system_clock::time_point now_ = LocalTime(2024, 12, 13, 17, 18, 5);
  std::vector<std::string> forwarded_;
  TLogger logger_;
};

TEST_F(LoggerTest, WritesTimeStampedCrLfLinesAndForwardsTheBareText) {
  logger_.Log("Rule 1: Trap received");
  now_ += std::chrono::seconds(1);
  logger_.Log("Grüße");
  EXPECT_EQ(ReadText(LogName()),
            "2024-12-13 17:18:05: Rule 1: Trap received\r\n2024-12-13 17:18:06: Grüße\r\n");
  EXPECT_EQ(forwarded_, (std::vector<std::string>{"Rule 1: Trap received", "Grüße"}));
}

TEST_F(LoggerTest, DisabledLoggerCreatesNoFileButStillForwards) {
  logger_.Enabled = false;
  logger_.Log("Client connected");
  EXPECT_FALSE(std::filesystem::exists(LogName()));
  EXPECT_EQ(forwarded_, std::vector<std::string>{"Client connected"});
}

TEST_F(LoggerTest, LocalOnlyLinesReachTheFileButNoClient) {
  logger_.Log("Control Server: Client connected", true);
  EXPECT_EQ(ReadText(LogName()), "2024-12-13 17:18:05: Control Server: Client connected\r\n");
  EXPECT_TRUE(forwarded_.empty());
}

TEST_F(LoggerTest, AFileThatCannotBeOpenedIsReportedToClientsOnly) {
  const std::string name = folder_.File("missing-folder/Korvane2_srv.log");
  TLogger logger(name, [this] { return now_; });
  logger.OnLog = [this](const std::string& text) { forwarded_.push_back(text); };
  logger.Log("first");
  logger.Log("local", true);
  EXPECT_EQ(forwarded_, (std::vector<std::string>{"first", "Open LOG file " + name + " failed",
                                                  "Open LOG file " + name + " failed"}));
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(LoggerTest, AFullFileGetsTheTimeStampedNameAndTheNextLineStartsANewOne) {
  // A sparse file just under the limit: the next line takes it past.
  { std::ofstream(LogName()) << ""; }
  ASSERT_EQ(::truncate(LogName().c_str(), TLogger::kRotateSize - 10), 0);

  logger_.Log("the line that fills it");
  const std::string rotated = folder_.File("Korvane2_srv_241213_171805.log");
  ASSERT_TRUE(std::filesystem::exists(rotated));
  EXPECT_FALSE(std::filesystem::exists(LogName()));
  const std::string line = "2024-12-13 17:18:05: the line that fills it\r\n";
  const std::string full = ReadText(rotated);
  EXPECT_EQ(full.size(), TLogger::kRotateSize - 10 + line.size());
  EXPECT_EQ(full.substr(full.size() - line.size()), line);

  logger_.Log("next");
  EXPECT_EQ(ReadText(LogName()), "2024-12-13 17:18:05: next\r\n");
}

TEST_F(LoggerTest, ASecondRotationInTheSameSecondKeepsTheFirstAndRetriesLater) {
  const std::string rotated = folder_.File("Korvane2_srv_241213_171805.log");
  { std::ofstream(LogName()) << ""; }
  ASSERT_EQ(::truncate(LogName().c_str(), TLogger::kRotateSize), 0);
  logger_.Log("first");
  ASSERT_TRUE(std::filesystem::exists(rotated));

  { std::ofstream(LogName()) << ""; }
  ASSERT_EQ(::truncate(LogName().c_str(), TLogger::kRotateSize), 0);
  logger_.Log("second");  // same second: the name is taken
  EXPECT_EQ(std::filesystem::file_size(rotated), TLogger::kRotateSize + 28);
  EXPECT_TRUE(std::filesystem::exists(LogName()));

  now_ += std::chrono::seconds(1);
  logger_.Log("third");
  EXPECT_FALSE(std::filesystem::exists(LogName()));
  const std::string later = ReadText(folder_.File("Korvane2_srv_241213_171806.log"));
  const std::string tail = "2024-12-13 17:18:05: second\r\n2024-12-13 17:18:06: third\r\n";
  EXPECT_EQ(later.substr(later.size() - tail.size()), tail);
}

TEST_F(LoggerTest, RotationKeepsOnlyTheNewestRotatedFiles) {
  logger_.KeptFiles = 2;
  const std::string other = folder_.File("Other_241213_171805.log");  // not this log's
  { std::ofstream(other) << "x"; }
  for (int i = 0; i < 4; ++i) {
    { std::ofstream(LogName()) << ""; }
    ASSERT_EQ(::truncate(LogName().c_str(), TLogger::kRotateSize), 0);
    logger_.Log("fills it");
    now_ += std::chrono::seconds(1);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.File("Korvane2_srv_241213_171805.log")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("Korvane2_srv_241213_171806.log")));
  EXPECT_TRUE(std::filesystem::exists(folder_.File("Korvane2_srv_241213_171807.log")));
  EXPECT_TRUE(std::filesystem::exists(folder_.File("Korvane2_srv_241213_171808.log")));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(LoggerTest, NewFileIsNotReadableByOthers) {
  const mode_t mask = ::umask(0);
  logger_.Log("first line");
  ::umask(mask);
  EXPECT_EQ(std::filesystem::status(LogName()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

// A trap can carry any bytes in its texts: none of them may start a line of its own.
TEST_F(LoggerTest, ControlCharactersAreWrittenEscaped) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"plain text", "plain text"},
      {"Temp\r\n2024-12-13 17:18:05: forged", "Temp\\r\\n2024-12-13 17:18:05: forged"},
      {"a\tb", "a\\tb"},
      {std::string("nul\0bell\a", 9) + "\x7f", "nul\\x00bell\\x07\\x7F"},
      {"\xC2\xB0"
       "C stays",
       "\xC2\xB0"
       "C stays"},  // UTF-8 is text, not control
  };
  std::string expected;
  for (const auto& c : cases) {
    logger_.Log(c.text);
    EXPECT_EQ(forwarded_.back(), c.written) << c.written;
    expected += "2024-12-13 17:18:05: " + c.written + "\r\n";
  }
  EXPECT_EQ(ReadText(LogName()), expected);
}

TEST(Logger, WithoutANameLogsBesideTheExecutable) {
  EXPECT_EQ(TLogger().LogFileName(), ChangeFileExt(ExecutablePath(), ".log"));
}

}  // namespace
}  // namespace korvane
