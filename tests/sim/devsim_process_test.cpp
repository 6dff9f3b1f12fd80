// korvane_devsim as a program: started with a configuration file, driven on standard input,
// answering over loopback and sending traps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "trapdecoder.h"
#include "velmarapi.h"

extern char** environ;

namespace korvane::test {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// The simulator process with a pipe on each of standard input and output.
class TDevsim {
 public:
  explicit TDevsim(std::vector<std::string> args) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    args.insert(args.begin(), KORVANE_DEVSIM);
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, KORVANE_DEVSIM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }

  ~TDevsim() {
    if (input_ >= 0)
      close(input_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0)
      close(output_);
  }

  void Send(const std::string& line) {
    std::string text = line + "\n";
    ASSERT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Reads printed lines until one matches; its match, or empty at end of output or when
  // nothing matching came within five seconds.
  std::smatch WaitFor(const std::string& pattern) {
    std::regex re(pattern);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
      size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        lines_.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        std::smatch match;
        if (std::regex_search(lines_.back(), match, re)) {
          return match;
        }
        continue;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{output_, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        return {};
      }
      char buffer[4096];
      ssize_t got = read(output_, buffer, sizeof(buffer));
      if (got <= 0) {
        return {};
      }
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }

  int Exit() {
    close(input_);
    input_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
};

class DevsimProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvane-devsim-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string WriteConfig(const std::string& text) {
    auto path = dir_ / "devices.conf";
    std::ofstream(path) << text;
    return path.string();
  }

  std::filesystem::path dir_;
};

TEST_F(DevsimProcessTest, ServesDevicesAndIsDrivenByCommands) {
  asio::io_context io;
  udp::socket traps(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  timeval wait{5, 0};  // a missing trap fails the test instead of hanging it
  setsockopt(traps.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  std::string config = WriteConfig(
      "[device]\nmodel = 24\nname = Hall\nmac = 00:0a:59:00:00:21\naddress = 127.0.0.21\n"
      "sensor = 215, Temperature, 21.0, C, 10.0, 30.0\noutput = Siren, 0, 0, 0, 0\n");
  TDevsim devsim({"--config", config, "--search-port", "0", "--trap-version", "1", "--trap-target",
                  "127.0.0.1:" + std::to_string(traps.local_endpoint().port()), "--control-port",
                  "0"});
  auto web = devsim.WaitFor(R"(web 127\.0\.0\.21:(\d+))");
  ASSERT_FALSE(web.empty());
  int port = std::stoi(web[1]);
  auto control = devsim.WaitFor(R"(control 127\.0\.0\.1:(\d+))");
  ASSERT_FALSE(control.empty());
  int controlPort = std::stoi(control[1]);

  // The cold start of the power-up arrives first, sent from the device's own address.
  std::array<uint8_t, 2048> datagram;
  udp::endpoint sender;
  size_t size = traps.receive_from(asio::buffer(datagram), sender);
  velmarapi::TDecodedTrap trap;
  ASSERT_EQ(velmarapi::DecodeTrap(datagram.data(), size, sender.address().to_string(), trap), 0);
  EXPECT_EQ(trap.Kind, velmarapi::TTrapKind::ColdStart);
  EXPECT_EQ(trap.ColdStart.Ip, "127.0.0.21");

  devsim.Send("sensor 1 215 -7.3");
  size = traps.receive_from(asio::buffer(datagram), sender);
  ASSERT_EQ(velmarapi::DecodeTrap(datagram.data(), size, sender.address().to_string(), trap), 0);
  ASSERT_EQ(trap.Kind, velmarapi::TTrapKind::Sensor);
  EXPECT_EQ(trap.Sensor.ValueTenths, -73);
  EXPECT_EQ(trap.Sensor.State, "alarm");
  EXPECT_FALSE(devsim.WaitFor("sent sensor trap from 127.0.0.21").empty());

  // Its values, read through the library.
  velmarapi::XmlStartup();
  velmarapi::TXmlParams params;
  velmarapi::XmlInitParams(params);
  int thread = velmarapi::XmlOpen("127.0.0.21", port, params, 0);
  ASSERT_GE(thread, 0);
  ASSERT_EQ(velmarapi::XmlRequestValues(thread), 0);
  ASSERT_EQ(velmarapi::XmlWaitPhase(thread, velmarapi::kPhaseValues, 5), 0);
  velmarapi::TValues values;
  velmarapi::TCounts counts;
  ASSERT_EQ(velmarapi::XmlValues(thread, values, counts), 0);
  EXPECT_EQ(values.Name, "Hall");
  EXPECT_EQ(values.Sensors[0].Value, "-7.3");
  velmarapi::XmlClose(thread);
  velmarapi::XmlShutdown();
  EXPECT_FALSE(devsim.WaitFor(R"(GET /values\.xml -> 200)").empty());

  // The same commands on the control port; each reply ends with an empty line.
  asio::ip::tcp::socket controlSocket(io);
  controlSocket.connect(
      {asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(controlPort)});
  asio::write(controlSocket, asio::buffer(std::string("list\n")));
  asio::streambuf reply;
  asio::read_until(controlSocket, reply, "\n\n");
  std::string listed(asio::buffers_begin(reply.data()), asio::buffers_end(reply.data()));
  EXPECT_NE(listed.find("1 127.0.0.21:" + std::to_string(port) + " model 24 \"Hall\""),
            std::string::npos)
      << listed;

  devsim.Send("bogus");
  EXPECT_FALSE(devsim.WaitFor("error: unknown command bogus").empty());
  devsim.Send("quit");
  EXPECT_FALSE(devsim.WaitFor("stopped").empty());
  EXPECT_EQ(devsim.Exit(), 0);
}

TEST_F(DevsimProcessTest, RefusesBadConfigurationNamingTheLine) {
  std::string config = WriteConfig("[device]\nmac = 00:0a:59:00:00:21\nport = many\n");
  TDevsim devsim({"--config", config});
  EXPECT_FALSE(devsim.WaitFor("line 3: port = many").empty());
  EXPECT_EQ(devsim.Exit(), 2);
  TDevsim foreign({"--generate", "1", "--trap-target", "192.0.2.1:162", "--search-port", "0"});
  EXPECT_FALSE(foreign.WaitFor("trap target must be a loopback address").empty());
  EXPECT_EQ(foreign.Exit(), 1);
}

}  // namespace
}  // namespace korvane::test
