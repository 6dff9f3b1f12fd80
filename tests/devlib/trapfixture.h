// A trap receiver of the library on a free loopback port, the traps it delivers and refuses,
// and net-snmp's command-line tools as senders.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "simfixture.h"
#include "snmptool.h"
#include "velmarapi.h"

namespace korvane::test {

using namespace velmarapi;

struct TTrapRecord {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::vector<TBinaryTrap> Binary;
  std::vector<TSensorTrap> Sensor;
  std::vector<TColdStartTrap> ColdStart;
  std::vector<TTrapRefusal> Refusals;
  std::vector<intptr_t> Users;  // of every trap delivered

  TTrapHandlers Handlers(intptr_t user) {
    TTrapHandlers h;
    h.User = user;
    h.Binary = [this](intptr_t u, const TBinaryTrap& t) { Add(u, Binary, t); };
    h.Sensor = [this](intptr_t u, const TSensorTrap& t) { Add(u, Sensor, t); };
    h.ColdStart = [this](intptr_t u, const TColdStartTrap& t) { Add(u, ColdStart, t); };
    h.Refused = [this](intptr_t, TTrapRefusal reason, const std::string&) {
      std::lock_guard lock(Mutex);
      Refusals.push_back(reason);
      Changed.notify_all();
    };
    return h;
  }

  template <typename T>
  void Add(intptr_t user, std::vector<T>& list, const T& trap) {
    std::lock_guard lock(Mutex);
    list.push_back(trap);
    Users.push_back(user);
    Changed.notify_all();
  }

  bool WaitCount(size_t count) {
    std::unique_lock lock(Mutex);
    return Changed.wait_for(lock, std::chrono::seconds(5), [&] { return Users.size() >= count; });
  }

  // Waits until `count` messages were either delivered or refused.
  bool WaitHandled(size_t count) {
    std::unique_lock lock(Mutex);
    return Changed.wait_for(lock, std::chrono::seconds(5),
                            [&] { return Users.size() + Refusals.size() >= count; });
  }
};

class TrapsTest : public TSimFixture {
 protected:
  void SetUp() override {
    TSimFixture::SetUp();
    ASSERT_EQ(TrapReset(), 0);
    ASSERT_EQ(TrapOpen("127.0.0.1", 0), 0);
    ASSERT_EQ(TrapListen(), 0);
    port_ = TrapLocalPort();
    ASSERT_GT(port_, 0);
    TrapSetHandlers(record_.Handlers(kUser));
    // snmptrap must neither read nor write the machine's persistent files.
    snmpDir_ = std::filesystem::temp_directory_path() /
               ("korvane-snmp-" + std::to_string(::getpid()) + "-" + std::to_string(port_));
    std::filesystem::create_directories(snmpDir_);
  }

  void TearDown() override {
    TrapReset();
    std::filesystem::remove_all(snmpDir_);
    TSimFixture::TearDown();
  }

  // Runs snmptrap with `arguments` after the version and community, target inserted.
  void SnmpTrap(const std::string& version, const std::string& arguments) {
    ASSERT_EQ(Snmp("snmptrap", "-v " + version + " -c public", arguments), 0);
  }

  // Runs net-snmp's `tool` with `options`, the receiver as target, then `arguments`; its
  // exit status. The tool reads and writes no file of the machine.
  int Snmp(const std::string& tool, const std::string& options, const std::string& arguments) {
    return korvane::testing::RunSnmpTool(snmpDir_.string(), tool, options, port_, arguments);
  }

  static constexpr intptr_t kUser = 31;
  TTrapRecord record_;
  int port_ = 0;
  std::filesystem::path snmpDir_;
};

}  // namespace korvane::test
