/*
 * Sets up the loopback test bed for the device library tests: three simulated devices, library
 * settings pointed at the simulator's search port, and the XML and UDP layers started, with
 * teardown stopping those layers before the simulator is destroyed. TXmlRecord turns the XML
 * handler callbacks into counters and lists guarded by one mutex. Its wait methods block on a
 * condition variable that only the completion callbacks signal. The helpers open a plain
 * connection with a recorder attached, send simulator commands whose reply must start with "ok",
 * and pick a port that has no listener.
 */
#include "simfixture.h"

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <chrono>

#include "simsettings.h"

namespace korvane::test {

// Device 0 has inputs, outputs and sensors; device 1 is configured with a user and password and
// one output; device 2 has a single sensor.
std::vector<sim::TSimDeviceConfig> TestDevices() {
  std::vector<sim::TSimDeviceConfig> devices(3);
  devices[0].Model = 24;
  devices[0].Name = "Server room";
  devices[0].Mac = "00:0a:59:00:00:01";
  devices[0].Address = "127.0.0.2";
  devices[0].Inputs = {{"Door", 0, 1}, {"Smoke", 1, 1}};
  devices[0].Outputs = {{"Siren", 0, 0, 0, "0"}, {"Fan", 1, 1, 0, "2"}, {"Light", 0, 2, 0, "0"}};
  devices[0].Sensors = {{"215", "Temperature", 23.5, "C", 10.0, 30.0, 0.0},
                        {"216", "Humidity", -999.9, "%", 20.0, 80.0, 0.0}};
  devices[1].Model = 12;
  devices[1].Name = "Locked box";
  devices[1].Mac = "00:0a:59:00:00:02";
  devices[1].Address = "127.0.0.3";
  devices[1].User = "admin";
  devices[1].Password = "secret";
  devices[1].Outputs = {{"Relay", 0, 0, 0, "0"}};
  devices[2].Model = 70;
  devices[2].Name = "Cellar";
  devices[2].Mac = "00:0a:59:00:00:03";
  devices[2].Address = "127.0.0.4";
  devices[2].Sensors = {{"301", "Water", 1.0, "cm", 0.0, 5.0, 0.0}};
  return devices;
}

// Each handler records the user value so tests can check it comes back unchanged. AllDone,
// SetupAnswered and SetupRead are the only callbacks that notify, so the waits wake on them;
// Values and QueryAnswer results are read after such a wait.
velmarapi::TXmlHandlers TXmlRecord::Handlers() {
  velmarapi::TXmlHandlers h;
  h.Values = [this](int, intptr_t user, int index, const velmarapi::TValues* values,
                    velmarapi::TCounts) {
    // Callbacks may run on library threads, so every write takes the same mutex the waits use.
    std::lock_guard lock(Mutex);
    ValueIndexes.push_back(index);
    HadValues.push_back(values != nullptr);
    Users.push_back(user);
  };
  h.AllDone = [this](int, intptr_t user) {
    std::lock_guard lock(Mutex);
    ++AllDone;
    Users.push_back(user);
    Changed.notify_all();
  };
  h.SetupAnswered = [this](int, intptr_t user, const velmarapi::TOutputs* outputs) {
    std::lock_guard lock(Mutex);
    ++SetupAnswered;
    SetupAnsweredWithRecord = outputs != nullptr;
    Users.push_back(user);
    Changed.notify_all();
  };
  h.SetupRead = [this](int, intptr_t user, const velmarapi::TOutputs*) {
    std::lock_guard lock(Mutex);
    ++SetupRead;
    Users.push_back(user);
    Changed.notify_all();
  };
  h.QueryAnswer = [this](int, intptr_t user, const std::string& answer) {
    std::lock_guard lock(Mutex);
    QueryAnswer = answer;
    Users.push_back(user);
  };
  return h;
}

bool TXmlRecord::WaitAllDone(int count, int seconds) {
  std::unique_lock lock(Mutex);
  return Changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return AllDone >= count; });
}

// Answered and read setups count together: a count of 2 is met by one of each.
bool TXmlRecord::WaitSetupAnswered(int count, int seconds) {
  std::unique_lock lock(Mutex);
  return Changed.wait_for(lock, std::chrono::seconds(seconds),
                          [&] { return SetupAnswered + SetupRead >= count; });
}

void TSimFixture::SetUp() {
  simulator_ = std::make_unique<sim::TSimulator>(TestDevices(), testing::QuietSimOptions(),
                                                 [this](const std::string& line) {
                                                   std::lock_guard lock(simLogMutex_);
                                                   simLog_.push_back(line);
                                                 });
  std::string error;
  ASSERT_TRUE(simulator_->Start(error)) << error;
  // Reads that get no answer give up after 800 ms.
  velmarapi::TLibSettings settings = testing::LoopbackLibSettings(simulator_->SearchPort());
  settings.ReadTimeoutMs = 800;
  ASSERT_EQ(velmarapi::SetSettings(settings), 0);
  ASSERT_EQ(velmarapi::XmlStartup(), 0);
  ASSERT_EQ(velmarapi::UdpStartup(), 0);
}

int TSimFixture::OpenPlain(const std::string& address, int port, intptr_t user,
                           TXmlRecord* record) {
  velmarapi::TXmlParams plain;
  velmarapi::XmlInitParams(plain);
  // Handlers are attached only when a record is given and XmlOpen returned a non-negative thread;
  // a negative result is passed back unchanged.
  const int thread = velmarapi::XmlOpen(address, port, plain, user);
  if (record != nullptr && thread >= 0) {
    velmarapi::XmlSetHandlers(thread, record->Handlers());
  }
  return thread;
}

void TSimFixture::TearDown() {
  // The library layers are shut down before the simulator is destroyed, which is the reverse of
  // SetUp.
  velmarapi::UdpShutdown();
  velmarapi::XmlShutdown();
  simulator_.reset();
}

void TSimFixture::Sim(const std::string& command) {
  std::string reply = simulator_->Command(command);
  // rfind("ok", 0) == 0 holds only when the reply begins with "ok".
  ASSERT_EQ(reply.rfind("ok", 0), 0u) << command << ": " << reply;
}

// Binding port 0 lets the system choose a free port. The acceptor closes when the function
// returns, so nothing listens on the returned port afterwards.
int TSimFixture::ClosedPort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace korvane::test
