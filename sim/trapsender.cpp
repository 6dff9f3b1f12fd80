/*
 * Builds a trap PDU for one device event and sends it as a single UDP datagram from the device's
 * own IPv4 address to the current target. Send fills in the uptime, request ID, agent address and
 * varbinds. It then encodes the PDU as v1/v2c through EncodeTrap, or as v3 through EncodeV3.
 * EncodeV3 resolves the user with V3UserOf, computes USM keys once per device address, and stamps
 * engine time and a fresh salt. The request-ID counter, salt counter, start time and key cache
 * persist across all sends. SetTarget may change target and version between sends without touching
 * them.
 */
#include "trapsender.h"

#include <random>

#include "trapencoder.h"
#include "v3message.h"

namespace korvane::sim {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using boost::system::error_code;

namespace {

// Prefix of every varbind OID. Object(n, ...) appends n and 0, so Object(3, ...) names
// 1.3.6.1.4.1.32473.1.1.3.0.
const std::vector<uint32_t> kObjects = {1, 3, 6, 1, 4, 1, 32473, 1, 1};
// Serves as the v1 enterprise and as the base of the v2c/v3 trap OID, which becomes
// kTraps.0.specific.
const std::vector<uint32_t> kTraps = {1, 3, 6, 1, 4, 1, 32473, 1, 2};

// A text-valued varbind for object `number`.
TVarbind Object(uint32_t number, std::string text) {
  TVarbind v;
  v.Oid = kObjects;
  v.Oid.push_back(number);
  v.Oid.push_back(0);
  v.Text = std::move(text);
  return v;
}

// Reuses the text overload with an empty text and then marks the varbind as an integer, so Text
// stays empty.
TVarbind Object(uint32_t number, int32_t value) {
  TVarbind v = Object(number, std::string());
  v.IsInteger = true;
  v.Integer = value;
  return v;
}

}  // namespace

TTrapSender::TTrapSender(asio::io_context& io, udp::endpoint target, TTrapVersion version,
                         TV3User v3User)
    : io_(io), target_(std::move(target)), version_(version), v3User_(std::move(v3User)) {
  // Two random_device draws make a 64-bit starting salt. Keys are derived deterministically from
  // passphrase and engine ID, so a restarted simulator does not begin again at the same salts
  // under the same key.
  std::random_device random;
  salt_ = (static_cast<uint64_t>(random()) << 32) | random();
}

void TTrapSender::SetTarget(udp::endpoint target, TTrapVersion version) {
  target_ = std::move(target);
  version_ = version;
}

std::string TTrapSender::Describe() const {
  // Indexed by the enumerator's value, so this array must follow the order V1, V2c, V3.
  static const char* kVersions[] = {"v1", "v2c", "v3"};
  return std::string(kVersions[static_cast<int>(version_)]) + " to " +
         target_.address().to_string() + ":" + std::to_string(target_.port());
}

TV3User TTrapSender::V3UserOf(const TSimDevice& device) const {
  const TSimDeviceConfig& c = device.Config();
  // A device that names its own user wins over the sender's default. The engine ID may still be
  // empty afterwards if the MAC does not parse as six hex pairs.
  TV3User user = c.V3.Name.empty() ? v3User_ : c.V3;
  if (user.EngineId.empty()) {
    user.EngineId = MacEngineId(c.Mac);
  }
  return user;
}

std::vector<uint8_t> TTrapSender::EncodeV3(const TSimDevice& device, const TTrapPdu& pdu,
                                           std::string& error) {
  TV3User user = V3UserOf(device);
  if (user.Name.empty()) {
    error = "no v3 user";
    return {};
  }
  if (user.EngineId.empty()) {
    error = "no v3 engine ID (the MAC is not six hex pairs)";
    return {};
  }
  // Keys are derived once per device address and reused for every later trap from that address,
  // because each derivation hashes 1 MiB.
  auto cached = v3Keys_.find(device.Config().Address);
  if (cached == v3Keys_.end()) {
    cached = v3Keys_.emplace(device.Config().Address, TUsmKeys::For(user, user.EngineId)).first;
  }
  TV3Message message;
  message.MessageId = pdu.RequestId;  // one number per trap, as msgID and request-id
  message.EngineId = user.EngineId;
  // EngineTime counts seconds since this sender was constructed. EngineBoots keeps the message
  // default of 1.
  message.EngineTime = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_)
          .count());
  message.UserName = user.Name;
  message.Auth = user.Auth;
  message.Priv = user.Priv;
  message.Keys = cached->second;
  // Post-increment gives each v3 message its own salt, which also feeds the AES IV.
  message.Salt = salt_++;
  std::vector<uint8_t> datagram = message.Encode(EncodeTrapPdu(pdu));
  if (datagram.empty()) {
    error = "v3 encoding failed";
  }
  return datagram;
}

std::string TTrapSender::Send(const TSimDevice& device, const TTrapEvent& event) {
  // Port 0 means trap sending is switched off.
  if (target_.port() == 0) {
    return "no trap target";
  }
  const TSimDeviceConfig& c = device.Config();
  TTrapPdu pdu;
  pdu.V1 = version_ == TTrapVersion::V1;
  pdu.Community = c.Community;
  // UpTime is in hundredths of a second: 12345 ms elapsed gives 1234.
  pdu.UpTime = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started_)
                                         .count() /
                                     10);
  pdu.RequestId = requestId_++;
  pdu.Enterprise = kTraps;
  error_code ec;
  // The configured address must be dotted IPv4. It serves both as the v1 agent address and as the
  // socket's source address.
  auto address = asio::ip::make_address_v4(c.Address, ec);
  if (ec) {
    return "invalid device address";
  }
  auto bytes = address.to_bytes();
  std::copy(bytes.begin(), bytes.end(), pdu.AgentAddress);
  pdu.Varbinds = {Object(1, c.Name), Object(2, c.Mac)};
  // Every trap starts with objects 1 (name) and 2 (MAC). Specific 1 adds input objects 3–5,
  // specific 2 adds sensor objects 6–10, and any other kind keeps 3.
  int specific = 3;
  if (event.Kind == TTrapEvent::Binary) {
    specific = 1;
    const TSimInput& input = c.Inputs[event.Index];
    pdu.Varbinds.push_back(Object(3, input.Name));
    pdu.Varbinds.push_back(Object(4, std::string(input.Value ? "on" : "off")));
    pdu.Varbinds.push_back(
        Object(5, std::string(device.InputAlarm(event.Index) ? "alarm" : "normal")));
  } else if (event.Kind == TTrapEvent::Sensor) {
    specific = 2;
    const TSimSensor& sensor = c.Sensors[event.Index];
    pdu.Varbinds.push_back(Object(6, sensor.Name));
    // Sends the value from SensorTenths as a signed integer varbind.
    pdu.Varbinds.push_back(Object(7, static_cast<int32_t>(device.SensorTenths(event.Index))));
    pdu.Varbinds.push_back(
        Object(8, std::string(device.SensorAlarm(event.Index) ? "alarm" : "normal")));
    pdu.Varbinds.push_back(Object(9, sensor.Unit));
    pdu.Varbinds.push_back(Object(10, sensor.Id));
  }
  pdu.Specific = specific;
  // A binary event, for example, yields trap OID 1.3.6.1.4.1.32473.1.2.0.1.
  pdu.TrapOid = kTraps;
  pdu.TrapOid.push_back(0);
  pdu.TrapOid.push_back(static_cast<uint32_t>(specific));
  std::string error;
  std::vector<uint8_t> datagram =
      version_ == TTrapVersion::V3 ? EncodeV3(device, pdu, error) : EncodeTrap(pdu);
  if (datagram.empty()) {
    return error;
  }
  // Sent from the device's own address, as a box on the network would.
  udp::socket socket(io_);
  // Opens a fresh socket per trap and binds it to the device address with port 0, so the OS picks
  // the source port. The first failing step stops the chain and its message is returned.
  socket.open(udp::v4(), ec);
  if (!ec)
    socket.bind(udp::endpoint(address, 0), ec);
  if (!ec)
    socket.send_to(asio::buffer(datagram), target_, 0, ec);
  return ec ? ec.message() : std::string();
}

}  // namespace korvane::sim
