// Trap ingestion of the device library's receiver: SNMPv2c beside SNMPv3 in one run. The
// same sensor trap is sent from loopback as fast as the receiver takes it (at most a window
// of traps ahead of the handlers, so the socket buffer never drops any), and the rate is
// counted where the handlers deliver it: decoding, the user checks, HMAC and AES included.
//
// Usage: trapv3_bench [COUNT]   (default 50000 traps per kind)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "trapencoder.h"
#include "usmkeys.h"
#include "v3message.h"
#include "velmarapi.h"

namespace {

using namespace korvane::sim;
using Clock = std::chrono::steady_clock;

const std::vector<uint8_t> kBoxEngine = {0x80, 0x00, 0x7e, 0xd9, 0x03, 0x00,
                                         0x0a, 0x59, 0x00, 0x00, 0x01};
constexpr long kWindow = 2000;  // traps sent ahead of the handlers

TTrapPdu SensorTrap() {
  const std::vector<uint32_t> base = {1, 3, 6, 1, 4, 1, 32473, 1, 1};
  const auto object = [&](uint32_t number) {
    std::vector<uint32_t> oid = base;
    oid.push_back(number);
    oid.push_back(0);
    return oid;
  };
  TTrapPdu pdu;
  pdu.RequestId = 7;
  pdu.UpTime = 12345;
  pdu.TrapOid = {1, 3, 6, 1, 4, 1, 32473, 1, 2, 0, 2};
  pdu.Varbinds = {{object(1), false, 0, "Server room"}, {object(2), false, 0, "00:0a:59:00:00:01"},
                  {object(6), false, 0, "Temperature"}, {object(7), true, 415, ""},
                  {object(8), false, 0, "alarm"},       {object(9), false, 0, "C"},
                  {object(10), false, 0, "215"}};
  return pdu;
}

struct TKind {
  const char* Name;
  TV3User User;  // no name: v2c
};

std::vector<uint8_t> Packet(const TKind& kind) {
  const TTrapPdu pdu = SensorTrap();
  if (kind.User.Name.empty()) {
    return EncodeTrap(pdu);
  }
  TV3Message message;
  message.MessageId = 7;
  message.EngineId = kBoxEngine;
  message.EngineTime = 1;
  message.UserName = kind.User.Name;
  message.Auth = kind.User.Auth;
  message.Priv = kind.User.Priv;
  message.Keys = TUsmKeys::For(kind.User, kBoxEngine);
  message.Salt = 1;
  return message.Encode(EncodeTrapPdu(pdu));
}

velmarapi::TTrapUser ReceiverUser(const TV3User& user) {
  return {user.Name,
          kBoxEngine,
          static_cast<velmarapi::TUsmAuth>(user.Auth),
          user.AuthPassphrase,
          static_cast<velmarapi::TUsmPriv>(user.Priv),
          user.PrivPassphrase};
}

// Traps per second delivered of `count` sent; 0 when some never arrived.
double Run(const std::vector<uint8_t>& packet, long count, int port, std::atomic<long>& delivered,
           std::atomic<long>& refused) {
  delivered = 0;
  refused = 0;
  const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto start = Clock::now();
  for (long sent = 0; sent < count; ++sent) {
    while (sent - delivered.load() - refused.load() > kWindow) {
      std::this_thread::yield();
    }
    ::sendto(socket, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&target),
             sizeof(target));
  }
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (delivered.load() + refused.load() < count && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(socket);
  return delivered.load() == count ? static_cast<double>(count) / seconds : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::stol(argv[1]) : 50000;
  const std::vector<TKind> kinds = {
      {"v2c", {}},
      {"v3 authNoPriv SHA-256",
       {"signer", {}, TAuthProtocol::Sha256, "authpass1", TPrivProtocol::None, ""}},
      {"v3 authPriv SHA-256/AES-128",
       {"box", {}, TAuthProtocol::Sha256, "authpass1", TPrivProtocol::Aes128, "privpass1"}},
      {"v3 authPriv SHA-512/AES-256",
       {"strong", {}, TAuthProtocol::Sha512, "authpass1", TPrivProtocol::Aes256, "privpass1"}},
  };
  velmarapi::TTrapSecurity security;
  security.EngineId = {0x80, 0x00, 0x7e, 0xd9, 0x04, 'b', 'e', 'n', 'c', 'h'};
  for (const TKind& kind : kinds) {
    if (!kind.User.Name.empty()) {
      security.Users.push_back(ReceiverUser(kind.User));
    }
  }
  std::atomic<long> delivered{0};
  std::atomic<long> refused{0};
  velmarapi::TTrapHandlers handlers;
  handlers.Sensor = [&](intptr_t, const velmarapi::TSensorTrap&) { ++delivered; };
  handlers.Refused = [&](intptr_t, velmarapi::TTrapRefusal, const std::string&) { ++refused; };
  if (velmarapi::TrapSetSecurity(security) != 0 || velmarapi::TrapOpen("127.0.0.1", 0) != 0 ||
      velmarapi::TrapListen() != 0) {
    std::fprintf(stderr, "trap receiver cannot start\n");
    return 1;
  }
  velmarapi::TrapSetHandlers(handlers);
  const int port = velmarapi::TrapLocalPort();
  std::printf("Trap ingestion of the receiver, %ld identical sensor traps per kind\n", count);
  // A first short round wakes the receiver thread and warms the caches of every kind.
  for (const TKind& kind : kinds) {
    Run(Packet(kind), std::min(count, 1000L), port, delivered, refused);
  }
  double v2c = 0;
  int status = 0;
  for (const TKind& kind : kinds) {
    const std::vector<uint8_t> packet = Packet(kind);
    const double rate = Run(packet, count, port, delivered, refused);
    v2c = kind.User.Name.empty() ? rate : v2c;
    std::printf("%-30s %4zu bytes  %ld of %ld delivered  %9.0f traps/s  %5.2fx v2c time\n",
                kind.Name, packet.size(), delivered.load(), count, rate,
                rate > 0 ? v2c / rate : 0.0);
    status |= rate > 0 ? 0 : 1;
  }
  velmarapi::TrapReset();
  return status;
}
