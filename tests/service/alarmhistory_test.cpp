// The alarm history file: lines appended on Flush, rotated like the log at its size limit to
// time-stamped names, the oldest rotated files removed beyond the number kept.
#include "alarmhistory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scratchfolder.h"

namespace korvane::testing {
namespace {

std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AlarmHistory, LinesAreAppendedAndTheFileRotatesAtItsLimit) {
  ScratchFolder folder;
  auto now = std::chrono::system_clock::from_time_t(1734109085);
  TAlarmHistory history(folder.File("Korvane2_srv.history.jsonl"), [&] { return now; });
  history.KeptFiles = 1;
  history.Append(R"({"n":1})");
  history.Append(R"({"n":2})");
  EXPECT_TRUE(history.Pending());
  ASSERT_TRUE(history.Flush(true));
  EXPECT_FALSE(history.Pending());
  EXPECT_EQ(ReadText(history.Path()), "{\"n\":1}\n{\"n\":2}\n");

  // Two rotations a second apart: the newer rotated file is kept, and a new file begins.
  const std::string line(1000, 'x');
  for (int rotation = 0; rotation < 2; ++rotation) {
    for (long long written = 0; written < TAlarmHistory::kRotateSize; written += 1001) {
      history.Append(line);
    }
    ASSERT_TRUE(history.Flush(false));
    now += std::chrono::seconds(1);
  }
  const auto names = Files(folder.Path());
  ASSERT_EQ(names.size(), 1u) << "the current file starts with the next line";
  const std::tm local = [] {
    const std::time_t seconds = 1734109086;
    std::tm t{};
    ::localtime_r(&seconds, &t);
    return t;
  }();
  char expected[64];
  std::snprintf(expected, sizeof expected, "Korvane2_srv.history_%02d%02d%02d_%02d%02d%02d.jsonl",
                local.tm_year % 100, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec);
  EXPECT_EQ(names[0], expected);
  history.Append(R"({"n":3})");
  ASSERT_TRUE(history.Flush(false));
  EXPECT_EQ(ReadText(history.Path()), "{\"n\":3}\n");
}

}  // namespace
}  // namespace korvane::testing
