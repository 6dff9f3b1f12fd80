// Every test of this binary gets a runtime folder of its own (mode 0700, as Qt wants it),
// so that the single-instance locks meet no lock of a real session or of another test.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

class RuntimeFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "korvane-runtimeXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

 private:
  std::string folder_;
};

[[maybe_unused]] ::testing::Environment* const runtimeFolder =
    ::testing::AddGlobalTestEnvironment(new RuntimeFolder);

}  // namespace
