// Trap reception: traps sent by the snmptrap command and by the simulator reach the handlers
// with the right fields.
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "trapfixture.h"

namespace korvane::test {
namespace {

using namespace velmarapi;

// Every trap OID and varbind name in these tests is built by appending a suffix to this prefix, so
// the receiver sees the same tree whether snmptrap or the simulator sends.
constexpr const char* kBase = "1.3.6.1.4.1.32473.1";

// Returns the name and MAC varbinds as snmptrap arguments. For ("Box", "00:0a:59:00:00:0b") it
// gives "<kBase>.1.1.0 s 'Box' <kBase>.1.2.0 s 00:0a:59:00:00:0b". The name is single-quoted
// because names such as "Lab box" hold a space; the MAC has none and goes unquoted.
std::string Objects(const std::string& name, const std::string& mac) {
  std::string b = kBase;
  return b + ".1.1.0 s '" + name + "' " + b + ".1.2.0 s " + mac;
}

// Field by field, so that a failure names the field: first what every trap of a box carries.
template <class Trap>
void ExpectSameBox(const Trap& seen, const Trap& expected) {
  // EXPECT rather than ASSERT, so one wrong field does not hide the others; both ExpectTrap
  // overloads run these four checks first.
  EXPECT_EQ(seen.Ip, expected.Ip);
  EXPECT_EQ(seen.Mac, expected.Mac);
  EXPECT_EQ(seen.DeviceName, expected.DeviceName);
  EXPECT_EQ(seen.State, expected.State);
}

// ValueTenths is compared as the integer the receiver produced, so -25 stands for -2.5.
void ExpectTrap(const TSensorTrap& seen, const TSensorTrap& expected) {
  ExpectSameBox(seen, expected);
  EXPECT_EQ(seen.ValueTenths, expected.ValueTenths);
  EXPECT_EQ(seen.SensorName, expected.SensorName);
  EXPECT_EQ(seen.Unit, expected.Unit);
  EXPECT_EQ(seen.SensorId, expected.SensorId);
}

// Input name and value are the only fields a binary trap adds to the shared four.
void ExpectTrap(const TBinaryTrap& seen, const TBinaryTrap& expected) {
  ExpectSameBox(seen, expected);
  EXPECT_EQ(seen.InputName, expected.InputName);
  EXPECT_EQ(seen.Value, expected.Value);
}

// The first trap carries every varbind, with the value sent as the integer -25. The second omits
// MAC, unit and sensor ID, so only its three sent fields are checked.
TEST_F(TrapsTest, SensorTrapFromSnmptrapCarriesTenths) {
  std::string b = kBase;
  SnmpTrap("2c", "'' " + b + ".2.0.2 " + Objects("Lab box", "00:0a:59:00:00:09") + " " + b +
                     ".1.6.0 s Temperature " + b + ".1.7.0 i -25 " + b + ".1.8.0 s alarm " + b +
                     ".1.9.0 s C " + b + ".1.10.0 s 215");
  // Instances without ".0" are accepted as well.
  SnmpTrap("2c",
           "'' " + b + ".2.0.2 " + b + ".1.1 s Cellar " + b + ".1.7 i 235 " + b + ".1.8 s normal");
  // WaitCount counts traps of every kind, so the size check below is what proves both arrived as
  // sensor traps.
  ASSERT_TRUE(record_.WaitCount(2));
  ASSERT_EQ(record_.Sensor.size(), 2u);
  // Ip is the datagram's source: snmptrap sends from loopback, so 127.0.0.1.
  ExpectTrap(record_.Sensor[0], {.Ip = "127.0.0.1",
                                 .Mac = "00:0a:59:00:00:09",
                                 .DeviceName = "Lab box",
                                 .ValueTenths = -25,
                                 .SensorName = "Temperature",
                                 .State = "alarm",
                                 .Unit = "C",
                                 .SensorId = "215"});
  EXPECT_EQ(record_.Sensor[1].ValueTenths, 235);
  EXPECT_EQ(record_.Sensor[1].DeviceName, "Cellar");
  EXPECT_EQ(record_.Sensor[1].State, "normal");
  // Both traps carry kUser, the value the fixture passed to record_.Handlers.
  EXPECT_EQ(record_.Users, (std::vector<intptr_t>{kUser, kUser}));
}

// Any host can write any address into a v1 trap's agent field: the sender is where the
// datagram came from.
TEST_F(TrapsTest, V1BinaryTrapIsFromItsSourceWhateverAgentItClaims) {
  std::string b = kBase;
  SnmpTrap("1", b + ".2 127.0.0.9 6 1 '' " + Objects("Door box", "00:0a:59:00:00:0a") + " " + b +
                    ".1.3.0 s 'Front door' " + b + ".1.4.0 s on " + b + ".1.5.0 s alarm");
  ASSERT_TRUE(record_.WaitCount(1));
  ASSERT_EQ(record_.Binary.size(), 1u);
  ExpectTrap(record_.Binary[0], {.Ip = "127.0.0.1",
                                 .Mac = "00:0a:59:00:00:0a",
                                 .DeviceName = "Door box",
                                 .InputName = "Front door",
                                 .Value = "on",
                                 .State = "alarm"});
}

// Each trap is awaited before the next is sent, so ColdStart[i] is the i-th one sent. The three
// forms are the box's own cold-start OID, v1 generic type 0, and the standard v2 coldStart OID.
TEST_F(TrapsTest, ColdStartsOfBothKinds) {
  std::string b = kBase;
  SnmpTrap("2c", "'' " + b + ".2.0.3 " + Objects("Box", "00:0a:59:00:00:0b"));
  ASSERT_TRUE(record_.WaitCount(1));
  SnmpTrap("1", "1.3.6.1.4.1.8072.3.2.10 127.0.0.8 0 0 ''");  // the standard coldStart
  ASSERT_TRUE(record_.WaitCount(2));
  SnmpTrap("2c", "'' 1.3.6.1.6.3.1.1.5.1");
  ASSERT_TRUE(record_.WaitCount(3));
  ASSERT_EQ(record_.ColdStart.size(), 3u);
  EXPECT_EQ(record_.ColdStart[0].Ip, "127.0.0.1");
  EXPECT_EQ(record_.ColdStart[1].Ip, "127.0.0.1");  // not the claimed agent 127.0.0.8
  EXPECT_EQ(record_.ColdStart[2].Ip, "127.0.0.1");
}

// The foreign-enterprise trap, the sensor trap without a value, an unparsable datagram and an
// empty one must all yield no trap. A trap delivered from any of them would push Users above one.
TEST_F(TrapsTest, ForeignTrapsAndGarbageAreDropped) {
  std::string b = kBase;
  SnmpTrap("2c", "'' 1.3.6.1.4.1.8072.2.3.0.1 1.3.6.1.4.1.8072.2.3.2.1 i 1");  // not ours
  SnmpTrap("2c", "'' " + b + ".2.0.2 " + b + ".1.6.0 s NoReading");  // sensor trap lacks value
  boost::asio::io_context io;
  // The socket is not bound; the first send_to picks an ephemeral source port.
  boost::asio::ip::udp::socket socket(io, boost::asio::ip::udp::v4());
  auto target = boost::asio::ip::udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"),
                                               static_cast<unsigned short>(port_));
  socket.send_to(boost::asio::buffer(std::string("\x30\x82\xff\xff garbage")), target);
  // An empty std::string gives a zero-length datagram.
  socket.send_to(boost::asio::buffer(std::string()), target);
  // A valid trap behind them still arrives, and it is the only one.
  SnmpTrap("2c", "'' " + b + ".2.0.3");
  // A cold start with no varbinds at all is still delivered, after the four messages sent before
  // it.
  ASSERT_TRUE(record_.WaitCount(1));
  EXPECT_EQ(record_.Users.size(), 1u);
  EXPECT_EQ(record_.ColdStart.size(), 1u);
}

TEST_F(TrapsTest, EveryDatagramIsHandedOverBeforeItsTrapsWithSenderAndTime) {
  // What the Received handler saw, and how many traps had been delivered by then.
  struct TSeen {
    std::string Bytes;
    uint32_t Address;
    uint16_t Port;
    std::chrono::system_clock::time_point Time;
    size_t TrapsBefore;
  };
  std::mutex mutex;
  std::vector<TSeen> seen;
  // Starts from record_'s handlers so traps are still recorded; only Received is added.
  TTrapHandlers handlers = record_.Handlers(kUser);
  handlers.Received = [&](intptr_t user, const TTrapDatagram* datagrams, size_t count,
                          std::chrono::system_clock::time_point received) {
    EXPECT_EQ(user, kUser);
    // record_.Mutex is taken first, the same lock Add holds. Users.size() therefore cannot change
    // while TrapsBefore is read.
    std::lock_guard recordLock(record_.Mutex);
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < count; ++i) {
      seen.push_back(
          {std::string(reinterpret_cast<const char*>(datagrams[i].Data), datagrams[i].Size),
           datagrams[i].Address, datagrams[i].Port, received, record_.Users.size()});
    }
  };
  // Replaces the handlers the fixture installed in SetUp.
  TrapSetHandlers(handlers);

  const auto before = std::chrono::system_clock::now();
  boost::asio::io_context io;
  boost::asio::ip::udp::socket socket(io, boost::asio::ip::udp::v4());
  socket.bind({boost::asio::ip::make_address_v4("127.0.0.3"), 0});
  const auto target = boost::asio::ip::udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"),
                                                     static_cast<unsigned short>(port_));
  // Sent before the trap, so it is expected as seen[0].
  socket.send_to(boost::asio::buffer(std::string("not a trap")), target);
  SnmpTrap("2c", "'' " + std::string(kBase) + ".2.0.3");
  ASSERT_TRUE(record_.WaitCount(1));
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Bytes, "not a trap");
  EXPECT_EQ(seen[0].Address, 0x7F000003u);
  EXPECT_EQ(seen[0].Port, socket.local_endpoint().port());
  // The hand-over time must lie between the moment before sending and the moment of checking.
  EXPECT_GE(seen[0].Time, before);
  EXPECT_LE(seen[1].Time, std::chrono::system_clock::now());
  EXPECT_EQ(seen[1].Address, 0x7F000001u);
  EXPECT_EQ(static_cast<uint8_t>(seen[1].Bytes[0]), 0x30);  // the whole SNMP message
  EXPECT_EQ(seen[1].TrapsBefore, 0u);  // handed over before its trap was delivered
}

// Each version gets a fresh TTrapRecord, so the counts and back() below refer only to this pass.
TEST_F(TrapsTest, SimulatorTrapsReachTheHandlers) {
  for (const char* version : {"v2c", "v1"}) {
    SCOPED_TRACE(version);
    auto record = std::make_unique<TTrapRecord>();
    TrapSetHandlers(record->Handlers(kUser));
    // Points the simulator's trap destination at the receiver's port; the XML check below reads
    // this back.
    Sim(std::string("trap ") + version + " 127.0.0.1:" + std::to_string(port_));
    Sim("sensor 1 215 25.0");  // still in range: no trap
    // -2.5 below the minimum gives ValueTenths -25 and state "alarm".
    Sim("sensor 1 215 -2.5");  // below its minimum of 10.0: alarm
    ASSERT_TRUE(record->WaitCount(1));
    Sim("input 1 1 1");
    ASSERT_TRUE(record->WaitCount(2));
    Sim("coldstart 3");
    ASSERT_TRUE(record->WaitCount(3));
    {
      std::lock_guard lock(record->Mutex);
      ASSERT_EQ(record->Sensor.size(), 1u);
      ExpectTrap(record->Sensor[0], {.Ip = "127.0.0.2",
                                     .Mac = "00:0a:59:00:00:01",
                                     .DeviceName = "Server room",
                                     .ValueTenths = -25,
                                     .SensorName = "Temperature",
                                     .State = "alarm",
                                     .Unit = "C",
                                     .SensorId = "215"});
      ASSERT_EQ(record->Binary.size(), 1u);
      ExpectTrap(record->Binary[0], {.Ip = "127.0.0.2",
                                     .Mac = "00:0a:59:00:00:01",
                                     .DeviceName = "Server room",
                                     .InputName = "Door",
                                     .Value = "on",
                                     .State = "alarm"});
      ASSERT_EQ(record->ColdStart.size(), 1u);
      EXPECT_EQ(record->ColdStart[0].Ip, "127.0.0.4");
    }
    // The device reports where its traps go in its global settings.
    int thread = OpenPlain("127.0.0.2", Port(0), 0);
    ASSERT_EQ(XmlRequestValues(thread), 0);
    ASSERT_EQ(XmlWaitPhase(thread, kPhaseValues, 5), 0);
    TValues values;
    TCounts counts;
    ASSERT_EQ(XmlValues(thread, values, counts), 0);
    XmlClose(thread);
    EXPECT_EQ(values.Global.TrapDest[0].Address, "127.0.0.1");
    EXPECT_EQ(values.Global.TrapDest[0].Port, port_);
    EXPECT_EQ(values.Global.TrapDest[0].Enabled, 1);
    EXPECT_EQ(values.Global.TrapDest[0].Community, "public");
    EXPECT_EQ(values.Global.TrapDest[1].Enabled, 0);
    EXPECT_EQ(values.Global.TrapAccess[1].Mask, "0.0.0.0");

    // Back to normal; both changes are reported too.
    Sim("sensor 1 215 23.5");
    Sim("input 1 1 0");
    // Three traps so far plus the two changes back make five.
    ASSERT_TRUE(record->WaitCount(5));
    // Locked because the delivery thread may still append while back() is read.
    std::lock_guard lock(record->Mutex);
    EXPECT_EQ(record->Sensor.back().State, "normal");
    EXPECT_EQ(record->Sensor.back().ValueTenths, 235);
    EXPECT_EQ(record->Binary.back().Value, "off");
    EXPECT_EQ(record->Binary.back().State, "normal");
  }
}

// TrapClose frees the fixture's port. A socket bound to an ephemeral loopback port then occupies
// it.
TEST_F(TrapsTest, BusyPortFailsListenUntilFreed) {
  TrapClose();
  boost::asio::io_context io;
  auto socket = std::make_unique<boost::asio::ip::udp::socket>(
      io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), 0));
  int busy = socket->local_endpoint().port();
  // Open only records address and port: it succeeds on a busy port, and Listen is what fails.
  ASSERT_EQ(TrapOpen("127.0.0.1", busy), 0);
  // errno is cleared so the EADDRINUSE checked below can only come from TrapListen.
  errno = 0;
  EXPECT_EQ(TrapListen(), -1);
  EXPECT_EQ(errno, EADDRINUSE) << "the caller learns why";
  // Closing the socket frees the port. Listen then succeeds without another TrapOpen, so the
  // opened address and port outlive the failed listen.
  socket.reset();
  EXPECT_EQ(TrapListen(), 0);
  EXPECT_EQ(TrapLocalPort(), busy);
  EXPECT_EQ(TrapOpen("not an address", 1), -1);
  // 70000 exceeds the largest UDP port, 65535.
  EXPECT_EQ(TrapOpen("127.0.0.1", 70000), -1);
}

}  // namespace
}  // namespace korvane::test
