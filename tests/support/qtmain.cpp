// GoogleTest main for widget tests: one QApplication for the whole binary.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
  // Also when ctest lists the tests: without a display the default platform aborts.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
