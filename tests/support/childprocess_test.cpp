// The process harness itself: a program that writes far more than a pipe holds keeps
// running while the caller reads nothing, once the output is read in the background.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "childprocess.h"
#include "eventually.h"
#include "scratchfolder.h"

namespace korvane::testing {
namespace {

// Two MiB of output (a pipe holds 64 KiB), then a line, a marker file, and a wait for its
// input to end.
ChildProcess ChattyProgram(const std::string& marker) {
  ChildProcess::Options options;
  options.Input = ChildProcess::Stream::kPipe;
  return ChildProcess({"sh", "-c",
                       "head -c 2097152 /dev/zero | tr '\\0' x; echo; echo all written; "
                       ": > \"$0\"; cat >/dev/null",
                       marker},
                      options);
}

TEST(ChildProcess, ReadInBackgroundKeepsAChattyProgramRunning) {
  struct Case {
    ChildProcess::Keep keep;
    size_t kept;  // bytes of output kept at the end
  };
  for (const Case& c :
       {Case{ChildProcess::Keep::kAll, 2097152 + std::string("\nall written\n").size()},
        Case{ChildProcess::Keep::kNothing, 0}}) {
    ScratchFolder folder;
    const std::string marker = folder.File("written");
    ChildProcess program = ChattyProgram(marker);
    ASSERT_TRUE(program.Started());
    program.ReadInBackground(c.keep);

    // Nothing is read here: the program gets to its marker only if the reader thread
    // empties the pipe.
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(marker); }))
        << "the program blocked on a full pipe";
    if (c.keep == ChildProcess::Keep::kAll) {
      EXPECT_EQ(program.WaitForLine("all written"), "all written");
    }
    program.CloseInput();
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_EQ(program.Output().size(), c.kept);
  }
}

TEST(ChildProcess, LinesReadBeforeTheBackgroundReaderStayReadable) {
  ChildProcess::Options options;
  options.Input = ChildProcess::Stream::kPipe;
  ChildProcess program({"sh", "-c", "echo first; read line; echo \"got $line\"; echo last"},
                       options);
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.WaitForLine("first"), "first");
  program.ReadInBackground();
  ASSERT_TRUE(program.Write("ping\n"));
  EXPECT_EQ(program.WaitForLine("got"), "got ping");
  std::string line;
  EXPECT_TRUE(program.ReadLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(program.ReadLine(line)) << "the end of the output ends the reading";
  EXPECT_EQ(program.WaitForExit(), 0);
  EXPECT_EQ(program.Output(), "first\ngot ping\nlast\n");
}

}  // namespace
}  // namespace korvane::testing
