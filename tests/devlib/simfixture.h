// Test fixture: the library started with short time-outs against an in-process simulator
// whose devices sit on 127.0.0.2 and up, and a recorder of XML notifications.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "simulator.h"
#include "velmarapi.h"

namespace korvane::test {

// Devices of the tests: 1 plain, 2 with credentials admin/secret, 3 a model 70 box.
std::vector<sim::TSimDeviceConfig> TestDevices();

// What the XML notifications of one thread delivered.
struct TXmlRecord {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::vector<int> ValueIndexes;  // index of every values notification
  std::vector<bool> HadValues;
  std::vector<intptr_t> Users;  // user value of every notification
  int AllDone = 0;
  int SetupAnswered = 0;
  bool SetupAnsweredWithRecord = false;
  int SetupRead = 0;
  std::string QueryAnswer;

  velmarapi::TXmlHandlers Handlers();
  // Waits until `count` AllDone (or setup) notifications arrived; false after `seconds`.
  bool WaitAllDone(int count, int seconds = 10);
  bool WaitSetupAnswered(int count, int seconds = 10);
};

class TSimFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a simulator command and expects it to succeed.
  void Sim(const std::string& command);
  int Port(size_t device) const { return simulator_->WebPort(device); }

  // An XML thread for the device at `address`:`port`, opened without credentials, its
  // notifications going to `record` when there is one; -1 when it could not be opened.
  static int OpenPlain(const std::string& address, int port, intptr_t user,
                       TXmlRecord* record = nullptr);

  // A loopback port where nothing listens (bound once, then closed).
  static int ClosedPort();

  std::unique_ptr<sim::TSimulator> simulator_;
  std::vector<std::string> simLog_;
  std::mutex simLogMutex_;
};

}  // namespace korvane::test
