// GoogleTest main for tests of Qt Core objects: one QCoreApplication for the whole binary.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
