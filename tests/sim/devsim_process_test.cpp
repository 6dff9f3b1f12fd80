// korvane_devsim as a program: started with a configuration file, driven on standard input,
// answering over loopback and sending traps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include "childprocess.h"
#include "trapdecoder.h"
#include "velmarapi.h"

namespace korvane::test {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using korvane::testing::ChildProcess;

// The simulator with commands on its input; what it prints, errors included, is read.
class TDevsim {
 public:
  // The constructor starts the simulator at once. Streams makes standard input a pipe, so Send can
  // write commands, and merges the error stream into the output, so WaitFor also sees the error
  // and refusal lines the tests below expect.
  explicit TDevsim(std::vector<std::string> args) : process_(WithProgram(args), Streams()) {}

  // Each command is one line, and the newline is added here. A failed write makes ASSERT_TRUE
  // return from this helper only, so the calling test records the failure but goes on running.
  void Send(const std::string& line) { ASSERT_TRUE(process_.Write(line + "\n")); }

  // Reads printed lines until one matches: the match and its groups, or empty at end of
  // output or when nothing matching came within five seconds.
  std::vector<std::string> WaitFor(const std::string& pattern) {
    // The pattern is a regular expression, so callers escape literal dots and parentheses. Callers
    // read element 1 of the result as the first group, for example the port number in the web and
    // control lines.
    return process_.WaitForMatch(std::regex(pattern), std::chrono::seconds(5));
  }

  // Input is closed before waiting. Several tests never send quit and still expect exit code 0, so
  // the end of input is what lets the program stop; waiting first would block.
  int Exit() {
    process_.CloseInput();
    return process_.WaitForExit();
  }

 private:
  // The program path goes in front of the options, so callers pass only options. The vector is
  // taken by value and changed in place.
  static std::vector<std::string> WithProgram(std::vector<std::string> args) {
    args.insert(args.begin(), KORVANE_DEVSIM);
    return args;
  }
  static ChildProcess::Options Streams() {
    ChildProcess::Options options;
    options.Input = ChildProcess::Stream::kPipe;
    options.Errors = ChildProcess::Stream::kMerged;
    return options;
  }

  // The simulator process lives exactly as long as this object, so each TDevsim in a test is a
  // separate run of the program.
  ChildProcess process_;
};

class DevsimProcessTest : public ::testing::Test {
 protected:
  // The directory name joins the process ID and the current test's name. Two tests, or two runs of
  // the same binary, therefore never share a configuration file.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvane-devsim-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // remove_all deletes the directory together with the configuration file written into it.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The file name is fixed, so a second call in the same test overwrites the first file. The
  // temporary ofstream is flushed and closed at the end of its statement, before the path is
  // returned, so the program reads the complete text.
  std::string WriteConfig(const std::string& text) {
    auto path = dir_ / "devices.conf";
    std::ofstream(path) << text;
    return path.string();
  }

  std::filesystem::path dir_;
};

TEST_F(DevsimProcessTest, ServesDevicesAndIsDrivenByCommands) {
  asio::io_context io;
  // Binding to port 0 lets the system pick a free port. That port is then handed to the simulator
  // as its trap target.
  udp::socket traps(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  timeval wait{5, 0};  // a missing trap fails the test instead of hanging it
  setsockopt(traps.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  // One device with sensor ID 215 at 21.0 and limits 10.0 and 30.0. Commands address this device
  // as device 1.
  std::string config = WriteConfig(
      "[device]\nmodel = 24\nname = Hall\nmac = 00:0a:59:00:00:21\naddress = 127.0.0.21\n"
      "sensor = 215, Temperature, 21.0, C, 10.0, 30.0\noutput = Siren, 0, 0, 0, 0\n");
  // Port 0 for search and control makes the program choose free ports, and it prints them. The
  // trap target is the socket opened above, and version 1 traps are requested.
  TDevsim devsim({"--config", config, "--search-port", "0", "--trap-version", "1", "--trap-target",
                  "127.0.0.1:" + std::to_string(traps.local_endpoint().port()), "--control-port",
                  "0"});
  // The web line is printed before the control line, so the two are awaited in that order.
  auto web = devsim.WaitFor(R"(web 127\.0\.0\.21:(\d+))");
  ASSERT_FALSE(web.empty());
  int port = std::stoi(web[1]);
  auto control = devsim.WaitFor(R"(control 127\.0\.0\.1:(\d+))");
  ASSERT_FALSE(control.empty());
  int controlPort = std::stoi(control[1]);

  // The cold start of the power-up arrives first, sent from the device's own address.
  std::array<uint8_t, 2048> datagram;
  udp::endpoint sender;
  // This receive_from overload throws when the five-second receive timeout expires. A missing trap
  // therefore ends the test with an exception instead of a wrong value.
  size_t size = traps.receive_from(asio::buffer(datagram), sender);
  velmarapi::TDecodedTrap trap;
  // DecodeTrap returns 0 on success. The test stops here on failure because the fields checked
  // below would be meaningless.
  ASSERT_EQ(velmarapi::DecodeTrap(datagram.data(), size, sender.address().to_string(), trap), 0);
  EXPECT_EQ(trap.Kind, velmarapi::TTrapKind::ColdStart);
  EXPECT_EQ(trap.ColdStart.Ip, "127.0.0.21");

  // The command names device 1, sensor ID 215 and a new value. -7.3 lies below the lower limit
  // 10.0, so a trap is sent with state alarm, and the value travels in tenths: -7.3 becomes -73.
  devsim.Send("sensor 1 215 -7.3");
  size = traps.receive_from(asio::buffer(datagram), sender);
  ASSERT_EQ(velmarapi::DecodeTrap(datagram.data(), size, sender.address().to_string(), trap), 0);
  ASSERT_EQ(trap.Kind, velmarapi::TTrapKind::Sensor);
  EXPECT_EQ(trap.Sensor.ValueTenths, -73);
  EXPECT_EQ(trap.Sensor.State, "alarm");
  // The simulator confirms each sent trap on its output. Waiting for that line also keeps later
  // output reads past this point.
  EXPECT_FALSE(devsim.WaitFor("sent sensor trap from 127.0.0.21").empty());

  // Its values, read through the library.
  velmarapi::XmlStartup();
  velmarapi::TXmlParams params;
  velmarapi::XmlInitParams(params);
  int thread = velmarapi::XmlOpen("127.0.0.21", port, params, 0);
  ASSERT_GE(thread, 0);
  // The request only starts the read. XmlWaitPhase then blocks until the values phase is reached,
  // and only after that does XmlValues have data to copy out.
  ASSERT_EQ(velmarapi::XmlRequestValues(thread), 0);
  ASSERT_EQ(velmarapi::XmlWaitPhase(thread, velmarapi::kPhaseValues, 5), 0);
  velmarapi::TValues values;
  velmarapi::TCounts counts;
  ASSERT_EQ(velmarapi::XmlValues(thread, values, counts), 0);
  EXPECT_EQ(values.Name, "Hall");
  // The sensor value in the document is the one set by the command above, as text with one
  // decimal.
  EXPECT_EQ(values.Sensors[0].Value, "-7.3");
  velmarapi::XmlClose(thread);
  velmarapi::XmlShutdown();
  // The simulator logs each web request with its status, so this shows the library's read was
  // answered with 200.
  EXPECT_FALSE(devsim.WaitFor(R"(GET /values\.xml -> 200)").empty());

  // The same commands on the control port; each reply ends with an empty line.
  asio::ip::tcp::socket controlSocket(io);
  // The control port was printed at startup because port 0 was passed.
  controlSocket.connect(
      {asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(controlPort)});
  asio::write(controlSocket, asio::buffer(std::string("list\n")));
  asio::streambuf reply;
  // Each reply ends with an empty line, so reading up to two newlines collects exactly one reply
  // when one command is outstanding.
  asio::read_until(controlSocket, reply, "\n\n");
  std::string listed(asio::buffers_begin(reply.data()), asio::buffers_end(reply.data()));
  // Each device is listed as its number, address and web port, model and quoted name.
  EXPECT_NE(listed.find("1 127.0.0.21:" + std::to_string(port) + " model 24 \"Hall\""),
            std::string::npos)
      << listed;

  // An unknown command gets an error line, and the program keeps running, so quit is still
  // accepted afterwards.
  devsim.Send("bogus");
  EXPECT_FALSE(devsim.WaitFor("error: unknown command bogus").empty());
  devsim.Send("quit");
  EXPECT_FALSE(devsim.WaitFor("stopped").empty());
  EXPECT_EQ(devsim.Exit(), 0);
}

// What a box looks like when its traps are lost: all of them (traps off), the next one (drop),
// one change (notrap), or everything because it is switched off. Each lost trap is followed by
// one that arrives: the next datagram is that one.
TEST_F(DevsimProcessTest, TrapsAreLostAndTheBoxIsSwitchedOffOnCommand) {
  asio::io_context io;
  udp::socket traps(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  timeval wait{5, 0};
  setsockopt(traps.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  std::string config = WriteConfig(
      "[device]\nmodel = 24\nname = Hall\nmac = 00:0a:59:00:00:22\naddress = 127.0.0.22\n"
      "input = Door, 0\nsensor = 215, Temperature, 21.0, C, 10.0, 30.0\n");
  // --no-coldstart keeps the power-up trap away. The first datagram is then the first trap caused
  // by a command.
  TDevsim devsim({"--config", config, "--search-port", "0", "--no-coldstart", "--trap-target",
                  "127.0.0.1:" + std::to_string(traps.local_endpoint().port())});
  auto web = devsim.WaitFor(R"(web 127\.0\.0\.22:(\d+))");
  ASSERT_FALSE(web.empty());
  const int port = std::stoi(web[1]);

  // The lambda uses the error_code overload, so a timeout yields "(none)" rather than an
  // exception, and a missing trap becomes a readable mismatch. Sensor traps format as value in
  // tenths plus state, binary traps as value plus state, and every other kind as "cold start".
  const auto nextTrap = [&] {
    std::array<uint8_t, 2048> datagram;
    udp::endpoint sender;
    boost::system::error_code ec;
    const size_t size = traps.receive_from(asio::buffer(datagram), sender, 0, ec);
    velmarapi::TDecodedTrap trap;
    if (ec ||
        velmarapi::DecodeTrap(datagram.data(), size, sender.address().to_string(), trap) != 0) {
      return std::string("(none)");
    }
    switch (trap.Kind) {
      case velmarapi::TTrapKind::Sensor:
        return "sensor " + std::to_string(trap.Sensor.ValueTenths) + " " + trap.Sensor.State;
      case velmarapi::TTrapKind::Binary:
        return "input " + trap.Binary.Value + " " + trap.Binary.State;
      default:
        return std::string("cold start");
    }
  };
  // The first sensor's value as the library reads it, or "(failed)" as soon as it fails.
  const auto sensorValue = [&]() -> std::string {
    velmarapi::TXmlParams params;
    velmarapi::XmlInitParams(params);
    const int thread = velmarapi::XmlOpen("127.0.0.22", port, params, 0);
    std::promise<std::string> read;
    velmarapi::TXmlHandlers handlers;
    // The handler is the only place the promise is set. A null result, or one without sensors, is
    // reported as "(failed)".
    handlers.Values = [&read](int, intptr_t, int, const velmarapi::TValues* values,
                              velmarapi::TCounts) {
      read.set_value(values != nullptr && !values->Sensors.empty() ? values->Sensors[0].Value
                                                                   : "(failed)");
    };
    velmarapi::XmlSetHandlers(thread, handlers);
    auto value = read.get_future();
    if (thread < 0 || velmarapi::XmlRequestValues(thread) != 0 ||
        value.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      velmarapi::XmlClose(thread);
      return "(no answer)";
    }
    velmarapi::XmlClose(thread);
    return value.get();
  };
  // One library startup serves every sensorValue call in this test and is paired with XmlShutdown
  // at the end.
  velmarapi::XmlStartup();

  // With traps off, 41.0 goes above the upper limit 30.0 but sends nothing, and the log says why.
  // Once traps are back on, 21.0 returns to normal and arrives as 210 tenths, the first datagram
  // at all.
  devsim.Send("traps 1 off");
  devsim.Send("sensor 1 215 41.0");
  EXPECT_FALSE(devsim.WaitFor("not sent sensor trap from 127.0.0.22: traps off").empty());
  devsim.Send("traps 1 on");
  devsim.Send("sensor 1 215 21.0");
  EXPECT_EQ(nextTrap(), "sensor 210 normal");

  // drop loses only the next trap. The input going to 1 is dropped, and the following change back
  // to 0 is the datagram that arrives.
  devsim.Send("drop 1");
  devsim.Send("input 1 1 1");
  devsim.Send("input 1 1 0");
  EXPECT_EQ(nextTrap(), "input off normal") << "the first of the two was dropped";

  // notrap changes the value without a trap. The web document already shows 35.5, and the later
  // change to 21.5 is the next datagram, 215 tenths and normal.
  devsim.Send("sensor 1 215 35.5 notrap");
  EXPECT_FALSE(devsim.WaitFor("ok no trap").empty());
  EXPECT_EQ(sensorValue(), "35.5");
  devsim.Send("sensor 1 215 21.5");
  EXPECT_EQ(nextTrap(), "sensor 215 normal");

  // While switched off, the library's read gets a callback with no usable values, so "(failed)"
  // comes back rather than "(no answer)". A value set while off is kept and is seen after power
  // returns.
  devsim.Send("power 1 off");
  EXPECT_FALSE(devsim.WaitFor("127.0.0.22 switched off").empty());
  EXPECT_EQ(sensorValue(), "(failed)");
  devsim.Send("sensor 1 215 45.0");
  EXPECT_FALSE(devsim.WaitFor("not sent sensor trap from 127.0.0.22: switched off").empty());
  devsim.Send("power 1 on");
  EXPECT_EQ(nextTrap(), "cold start") << "a box that powers up says so";
  EXPECT_EQ(sensorValue(), "45.0") << "on the same web port";
  velmarapi::XmlShutdown();
  EXPECT_EQ(devsim.Exit(), 0);
}

// A value that does not parse names its line number and the line's text, with exit code 2.
TEST_F(DevsimProcessTest, RefusesBadConfigurationNamingTheLine) {
  std::string config = WriteConfig("[device]\nmac = 00:0a:59:00:00:21\nport = many\n");
  TDevsim devsim({"--config", config});
  EXPECT_FALSE(devsim.WaitFor("line 3: port = many").empty());
  EXPECT_EQ(devsim.Exit(), 2);
  // --generate creates devices without a configuration file. A trap target that is not loopback is
  // refused at startup with exit code 1.
  TDevsim foreign({"--generate", "1", "--trap-target", "192.0.2.1:162", "--search-port", "0"});
  EXPECT_FALSE(foreign.WaitFor("trap target must be a loopback address").empty());
  EXPECT_EQ(foreign.Exit(), 1);
}

TEST_F(DevsimProcessTest, V3TrapsNeedAUserForEveryDevice) {
  // Targets nothing listens on; no trap is sent here.
  auto freeTarget = [] {
    asio::io_context io;
    udp::socket socket(io, udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    return "127.0.0.1:" + std::to_string(socket.local_endpoint().port());
  };
  const std::string target = freeTarget(), other = freeTarget();
  // Each row holds the extra options, the expected exit code and the start of the expected error
  // text. Only the row for a missing v3 user gives exit code 1; option errors give 2, for example
  // a passphrase of five characters where at least eight are needed, or an engine ID of three
  // bytes where five to 32 are needed.
  struct {
    std::vector<std::string> Args;
    int Exit;
    const char* Error;
  } refused[] = {
      {{"--trap-version", "3"}, 1, "device 1: no v3 user"},
      {{"--v3-user", "korvane", "--v3-priv", "AES", "--v3-priv-key", "privpass1"},
       2,
       "v3 privacy needs authentication"},
      {{"--v3-user", "korvane", "--v3-auth", "SHA-256", "--v3-auth-key", "short"},
       2,
       "authentication passphrase needs at least 8"},
      {{"--v3-auth", "MD5"}, 2, "--v3-auth is SHA, SHA-224"},
      {{"--v3-user", "korvane", "--v3-engine-id", "80:00:7e"}, 2, "engine ID needs 5 to 32"},
  };
  // Each row starts a new process from the same base options, which generate one device.
  for (const auto& c : refused) {
    std::vector<std::string> args = {"--generate",    "1",   "--search-port", "0",
                                     "--trap-target", target};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    TDevsim devsim(args);
    EXPECT_FALSE(devsim.WaitFor(c.Error).empty()) << c.Error;
    EXPECT_EQ(devsim.Exit(), c.Exit) << c.Error;
  }

  // Without a user the command refuses v3 too; with one it switches and names each
  // device's engine ID, derived from its MAC.
  TDevsim plain(
      {"--generate", "1", "--search-port", "0", "--no-coldstart", "--trap-target", target});
  // Without v3 options the startup line reports v2c traps to the target.
  EXPECT_FALSE(plain.WaitFor("traps v2c to " + target).empty());
  // The command is refused with an error line, but the process goes on and still exits with 0 when
  // its input is closed.
  plain.Send("trap v3");
  EXPECT_FALSE(plain.WaitFor("error: device 1: no v3 user").empty());
  EXPECT_EQ(plain.Exit(), 0);

  // The authentication name is given in lower case and is printed in upper case below. Without a
  // privacy option the user is reported as authNoPriv.
  TDevsim withUser({"--generate", "2", "--search-port", "0", "--no-coldstart", "--trap-target",
                    target, "--v3-user", "korvane", "--v3-auth", "sha-256", "--v3-auth-key",
                    "authpass1"});
  EXPECT_FALSE(withUser.WaitFor("traps v2c to " + target).empty());
  // The command switches both the version and the target. One line comes per device, in device
  // order, and then the ok line.
  withUser.Send("trap v3 " + other);
  EXPECT_FALSE(
      withUser.WaitFor("device 1 v3 engine 80007ed903000a59000002 user korvane authNoPriv SHA-256")
          .empty());
  EXPECT_FALSE(withUser.WaitFor("device 2 v3 engine 80007ed903000a59000003").empty());
  EXPECT_FALSE(withUser.WaitFor("ok traps v3 to " + other).empty());
  EXPECT_EQ(withUser.Exit(), 0);
}

}  // namespace
}  // namespace korvane::test
