// Every test of this binary gets a runtime folder of its own (mode 0700, as Qt wants it),
// so that the single-instance locks meet no lock of a real session or of another test.
#include <stdlib.h>

#include <optional>

#include <gtest/gtest.h>

#include "scratchfolder.h"

namespace {

class RuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_.emplace();
    ::setenv("XDG_RUNTIME_DIR", folder_->Path().c_str(), 1);
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::optional<korvane::testing::ScratchFolder> folder_;
};

[[maybe_unused]] ::testing::Environment* const runtimeFolder =
    ::testing::AddGlobalTestEnvironment(new RuntimeFolder);

}  // namespace
