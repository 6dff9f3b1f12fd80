/*
 * Exercises TLogger against a scratch folder with a clock it reads through a lambda, so tests move
 * time by changing now_. The tests cover stamped CRLF lines, forwarding of the bare text to OnLog,
 * and lines kept local. They also cover rotation past kRotateSize under a time-stamped name, with
 * pruning to KeptFiles. Other tests check escaping of control bytes, batches queued through Defer
 * and written by one job or when the logger is destroyed, and recreating the file after it is
 * moved away. Full files are made with truncate, which sets the size without writing the bytes.
 */
#include "logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paths.h"
#include "scratchfolder.h"

namespace korvane {
namespace {

using testing::ReadText;

// With tm_isdst -1, mktime decides whether daylight saving applies, so a wall-clock time such as
// 17:18:05 maps back to that same local stamp in any time zone.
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
  // logger_ is declared after folder_ and now_, so both exist when it is built, and its clock
  // lambda reads now_ on each Log.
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
  // Each line is the local stamp, ": ", the text and CRLF, while OnLog receives the text without
  // the stamp.
  EXPECT_EQ(ReadText(LogName()),
            "2024-12-13 17:18:05: Rule 1: Trap received\r\n2024-12-13 17:18:06: Grüße\r\n");
  EXPECT_EQ(forwarded_, (std::vector<std::string>{"Rule 1: Trap received", "Grüße"}));
}

TEST_F(LoggerTest, DisabledLoggerCreatesNoFileButStillForwards) {
  logger_.Enabled = false;
  logger_.Log("Client connected");
  // With logging disabled nothing touches the disk, but OnLog is still called.
  EXPECT_FALSE(std::filesystem::exists(LogName()));
  EXPECT_EQ(forwarded_, std::vector<std::string>{"Client connected"});
}

TEST_F(LoggerTest, LocalOnlyLinesReachTheFileButNoClient) {
  // true marks the line as local: it goes to the file only.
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
  // Each failed open forwards a failure notice naming the file. The normal line is forwarded as
  // well, but the local one gives only the notice.
  EXPECT_EQ(forwarded_, (std::vector<std::string>{"first", "Open LOG file " + name + " failed",
                                                  "Open LOG file " + name + " failed"}));
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(LoggerTest, AFullFileGetsTheTimeStampedNameAndTheNextLineStartsANewOne) {
  // A sparse file just under the limit: the next line takes it past.
  { std::ofstream(LogName()) << ""; }
  ASSERT_EQ(::truncate(LogName().c_str(), TLogger::kRotateSize - 10), 0);

  logger_.Log("the line that fills it");
  // The stamp in the rotated name is the clock's time, formatted yymmdd_hhmmss.
  const std::string rotated = folder_.File("Korvane2_srv_241213_171805.log");
  ASSERT_TRUE(std::filesystem::exists(rotated));
  EXPECT_FALSE(std::filesystem::exists(LogName()));
  const std::string line = "2024-12-13 17:18:05: the line that fills it\r\n";
  const std::string full = ReadText(rotated);
  // The line that crosses the limit still goes into the old file before it is renamed, and the
  // log's own name stays absent until the next line.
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
  // The name for 17:18:05 is taken, so the rotated file keeps only the first fill plus "first" (21
  // + 5 + 2 = 28 bytes). "second" stays in the file under the log's name.
  EXPECT_EQ(std::filesystem::file_size(rotated), TLogger::kRotateSize + 28);
  EXPECT_TRUE(std::filesystem::exists(LogName()));

  now_ += std::chrono::seconds(1);
  logger_.Log("third");
  EXPECT_FALSE(std::filesystem::exists(LogName()));
  const std::string later = ReadText(folder_.File("Korvane2_srv_241213_171806.log"));
  const std::string tail = "2024-12-13 17:18:05: second\r\n2024-12-13 17:18:06: third\r\n";
  // One second later, rotation succeeds, so the file holding "second" and "third" is renamed under
  // 171806.
  EXPECT_EQ(later.substr(later.size() - tail.size()), tail);
}

TEST_F(LoggerTest, RotationKeepsOnlyTheNewestRotatedFiles) {
  // Four rotations, one per second, produce 171805 to 171808, and only the two newest are kept.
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
  // A file with another base name but the same stamp pattern is left alone.
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(LoggerTest, NewFileIsNotReadableByOthers) {
  // With umask 0, the mode on disk is exactly what the logger asks for: owner read and write, and
  // group read. The old mask is restored at once.
  const mode_t mask = ::umask(0);
  logger_.Log("first line");
  ::umask(mask);
  EXPECT_EQ(std::filesystem::status(LogName()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

// A trap can carry any bytes in its texts: none of them may start a line of its own.
TEST_F(LoggerTest, ControlCharactersAreWrittenEscaped) {
  // CR, LF and TAB become backslash letters, and other control bytes become \x with two upper-case
  // hex digits. Bytes from 0x80 up pass as text. OnLog receives the same escaped text.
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

// With Defer set, the lines of one turn wait for one job that writes them together.
TEST_F(LoggerTest, DeferredLinesAreWrittenTogetherInOrderByOneJob) {
  std::vector<std::function<void()>> jobs;
  // The first line of a turn hands one job to Defer, and later lines join that job.
  logger_.Defer = [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); };
  logger_.Log("one");
  logger_.Log("two", true);
  now_ += std::chrono::seconds(1);
  logger_.Log("three");
  // Until the job runs nothing is written, though each line's stamp was taken at its Log call
  // ("three" shows :06).
  EXPECT_FALSE(std::filesystem::exists(LogName()));
  ASSERT_EQ(jobs.size(), 1u);
  jobs[0]();
  EXPECT_EQ(ReadText(LogName()),
            "2024-12-13 17:18:05: one\r\n2024-12-13 17:18:05: two\r\n"
            "2024-12-13 17:18:06: three\r\n");
  // OnLog is called during Log, not in the job, and the local line "two" is not forwarded.
  EXPECT_EQ(forwarded_, (std::vector<std::string>{"one", "three"})) << "clients at once";
  logger_.Log("four");
  EXPECT_EQ(jobs.size(), 2u) << "the next turn gets a job of its own";
}

// A stop loses no line: what waits for its job is written when the logger goes, and a job
// that runs later finds nothing to do.
TEST_F(LoggerTest, LinesWaitingForTheirJobAreWrittenWhenTheLoggerGoes) {
  std::vector<std::function<void()>> jobs;
  {
    TLogger logger(LogName(), [this] { return now_; });
    logger.Defer = [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); };
    for (int i = 0; i < 1000; ++i) {
      logger.Log("line " + std::to_string(i));
    }
    EXPECT_FALSE(std::filesystem::exists(LogName()));
  }
  const std::string text = ReadText(LogName());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1000);
  // The last line is 21 stamp bytes + 8 + CRLF = 31.
  EXPECT_EQ(text.substr(text.size() - 31), "2024-12-13 17:18:05: line 999\r\n");
  ASSERT_EQ(jobs.size(), 1u);
  // The queued job outlives its logger, and running it then leaves the file as it is.
  jobs[0]();  // the logger is gone
  EXPECT_EQ(ReadText(LogName()), text);
}

// logrotate moves the file away (or an operator removes it): the next line starts a new file
// under the log's name instead of going on in the moved one.
TEST_F(LoggerTest, AFileMovedOrRemovedFromOutsideIsCreatedAnew) {
  TLogger logger(
      LogName(), [this] { return now_; }, std::chrono::milliseconds(0));
  logger.Log("before");
  const std::string moved = folder_.File("Korvane2_srv.log.1");
  std::filesystem::rename(LogName(), moved);
  logger.Log("after the move");
  // After the rename, the next line starts a new file under the log's name, and the moved file
  // keeps only what it had.
  EXPECT_EQ(ReadText(moved), "2024-12-13 17:18:05: before\r\n");
  EXPECT_EQ(ReadText(LogName()), "2024-12-13 17:18:05: after the move\r\n");

  std::filesystem::remove(LogName());
  logger.Log("after the removal");
  EXPECT_EQ(ReadText(LogName()), "2024-12-13 17:18:05: after the removal\r\n");
}

// One write of several lines that passes the limit: the line that reaches it ends the
// rotated file, the rest start the new one.
TEST_F(LoggerTest, ABatchThatPassesTheLimitIsSplitAfterTheLineThatReachesIt) {
  { std::ofstream(LogName()) << ""; }
  // The file starts 30 bytes short of the limit. "short" (28 bytes) leaves 2, and the 49-byte line
  // crosses it.
  ASSERT_EQ(::truncate(LogName().c_str(), TLogger::kRotateSize - 30), 0);
  std::vector<std::function<void()>> jobs;
  logger_.Defer = [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); };
  logger_.Log("short");                       // 28 bytes: 2 short of the limit
  logger_.Log("this one reaches the limit");  // 49 bytes: past it
  logger_.Log("next");
  ASSERT_EQ(jobs.size(), 1u);
  jobs[0]();
  const std::string rotated = ReadText(folder_.File("Korvane2_srv_241213_171805.log"));
  // The split comes right after the line that crosses the limit: 30 - 28 - 49 leaves that line at
  // the end of the rotated file, and "next" alone goes into the new one.
  EXPECT_EQ(rotated.size(), TLogger::kRotateSize - 30 + 28 + 49);
  EXPECT_EQ(rotated.substr(rotated.size() - 49),
            "2024-12-13 17:18:05: this one reaches the limit\r\n");
  EXPECT_EQ(ReadText(LogName()), "2024-12-13 17:18:05: next\r\n");
}

TEST(Logger, WithoutANameLogsBesideTheExecutable) {
  // A logger built with no name writes beside the executable, using its path with the extension
  // changed to .log.
  EXPECT_EQ(TLogger().LogFileName(), ChangeFileExt(ExecutablePath(), ".log"));
}

}  // namespace
}  // namespace korvane
