#include "trapsender.h"

#include "trapencoder.h"

namespace korvane::sim {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using boost::system::error_code;

namespace {

const std::vector<uint32_t> kObjects = {1, 3, 6, 1, 4, 1, 32473, 1, 1};
const std::vector<uint32_t> kTraps = {1, 3, 6, 1, 4, 1, 32473, 1, 2};

TVarbind Object(uint32_t number, std::string text) {
  TVarbind v;
  v.Oid = kObjects;
  v.Oid.push_back(number);
  v.Oid.push_back(0);
  v.Text = std::move(text);
  return v;
}

TVarbind Object(uint32_t number, int32_t value) {
  TVarbind v = Object(number, std::string());
  v.IsInteger = true;
  v.Integer = value;
  return v;
}

}  // namespace

TTrapSender::TTrapSender(asio::io_context& io, udp::endpoint target, bool v1)
    : io_(io), target_(std::move(target)), v1_(v1) {}

void TTrapSender::SetTarget(udp::endpoint target, bool v1) {
  target_ = std::move(target);
  v1_ = v1;
}

std::string TTrapSender::Describe() const {
  return std::string(v1_ ? "v1" : "v2c") + " to " + target_.address().to_string() + ":" +
         std::to_string(target_.port());
}

std::string TTrapSender::Send(const TSimDevice& device, const TTrapEvent& event) {
  if (target_.port() == 0) {
    return "no trap target";
  }
  const TSimDeviceConfig& c = device.Config();
  TTrapPdu pdu;
  pdu.V1 = v1_;
  pdu.Community = c.Community;
  pdu.UpTime = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started_)
                                         .count() /
                                     10);
  pdu.RequestId = requestId_++;
  pdu.Enterprise = kTraps;
  error_code ec;
  auto address = asio::ip::make_address_v4(c.Address, ec);
  if (ec) {
    return "invalid device address";
  }
  auto bytes = address.to_bytes();
  std::copy(bytes.begin(), bytes.end(), pdu.AgentAddress);
  pdu.Varbinds = {Object(1, c.Name), Object(2, c.Mac)};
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
    pdu.Varbinds.push_back(Object(7, static_cast<int32_t>(device.SensorTenths(event.Index))));
    pdu.Varbinds.push_back(
        Object(8, std::string(device.SensorAlarm(event.Index) ? "alarm" : "normal")));
    pdu.Varbinds.push_back(Object(9, sensor.Unit));
    pdu.Varbinds.push_back(Object(10, sensor.Id));
  }
  pdu.Specific = specific;
  pdu.TrapOid = kTraps;
  pdu.TrapOid.push_back(0);
  pdu.TrapOid.push_back(static_cast<uint32_t>(specific));
  std::vector<uint8_t> datagram = EncodeTrap(pdu);
  // Sent from the device's own address, as a box on the network would.
  udp::socket socket(io_);
  socket.open(udp::v4(), ec);
  if (!ec)
    socket.bind(udp::endpoint(address, 0), ec);
  if (!ec)
    socket.send_to(asio::buffer(datagram), target_, 0, ec);
  return ec ? ec.message() : std::string();
}

}  // namespace korvane::sim
