/*
 * Runs the simulated devices on one io_context and one background thread. Each device gets a TCP
 * acceptor on its loopback address that hands connections to web sessions, one UDP search
 * responder serves all the devices, a trap sender reports their changes, and an optional TCP
 * control listener feeds text lines to Execute. Start validates and binds everything in order,
 * posts the start-up logging and cold start traps, and only then starts the thread. Execute,
 * Found, Configure and SendTrap run on that thread; Command lets another thread run a command
 * there and wait for its reply. Each web session gets its device's shared pointer.
 */
#include "simulator.h"

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <boost/asio.hpp>
#include <future>
#include <sstream>

#include "numbertext.h"

namespace korvane::sim {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using boost::system::error_code;

namespace {

constexpr const char* kHelp =
    "commands (a device is its number from 1 or its address):\n"
    "  list                                 devices, addresses, web ports\n"
    "  sensor <dev> <id> <value> [notrap]   set a sensor reading (notrap: send no trap)\n"
    "  disconnect <dev> <id> [notrap]       sensor reads -999.9\n"
    "  input <dev> <n> <0|1> [notrap]       set binary input n (from 1)\n"
    "  output <dev> <id> <0|1>              set output id (from 151)\n"
    "  answer <dev> normal|silent|garbage|truncated|huge|badxml\n"
    "  slow <dev> <ms>                      delay every answer (0: no delay)\n"
    "  refuse <dev> on|off                  refuse every credential\n"
    "  coldstart <dev>|all                  send a cold start trap\n"
    "  traps <dev> on|off                   send traps, or none (a broken trap path)\n"
    "  drop <dev> [<count>]                 the next trap (or count traps) is lost\n"
    "  power <dev> on|off                   switch the device off or on\n"
    "  trap v1|v2c|v3 [<address>:<port>]    trap version and target\n"
    "  help | quit";

bool Loopback(const std::string& address) {
  error_code ec;
  auto parsed = asio::ip::make_address_v4(address, ec);
  // Only IPv4 loopback addresses pass; an IPv6 text or a hostname fails to parse and gives false.
  return !ec && parsed.is_loopback();
}

// "127.0.0.1:1162" -> endpoint; false unless a loopback address and a port.
bool ParseTarget(const std::string& text, udp::endpoint& endpoint) {
  // The last colon splits the address from the port. A non-numeric port or one outside 1..65535
  // gives false, and stoi's exceptions also become false.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || !Loopback(text.substr(0, colon))) {
    return false;
  }
  try {
    int port = std::stoi(text.substr(colon + 1));
    if (port <= 0 || port > 65535) {
      return false;
    }
    endpoint = udp::endpoint(asio::ip::make_address_v4(text.substr(0, colon)),
                             static_cast<unsigned short>(port));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TSimulator::TSimulator(std::vector<TSimDeviceConfig> devices, TSimOptions options, TSimLog log)
    : options_(std::move(options)), log_(std::move(log)) {
  for (auto& config : devices) {
    devices_.push_back(std::make_shared<TSimDevice>(std::move(config)));
  }
}

TSimulator::~TSimulator() {
  // Stop joins the io thread before the members are destroyed, so no handler runs on a simulator
  // that is being torn down.
  Stop();
}

bool TSimulator::Start(std::string& error) {
  udp::endpoint trapTarget;
  // An empty TrapTarget leaves trapTarget default-constructed. The sender is created in any case,
  // because ShowTrapTarget, CheckV3Users and later commands use it.
  if (!options_.TrapTarget.empty() && !ParseTarget(options_.TrapTarget, trapTarget)) {
    error = "trap target must be a loopback address and port: " + options_.TrapTarget;
    return false;
  }
  traps_ = std::make_unique<TTrapSender>(io_, trapTarget, options_.TrapVersion, options_.V3User);
  ShowTrapTarget();
  // V3 users are checked before any port is bound, so a bad v3 setup fails Start before any device
  // socket opens.
  if (options_.TrapVersion == TTrapVersion::V3) {
    error = CheckV3Users();
    if (!error.empty()) {
      return false;
    }
  }
  for (size_t i = 0; i < devices_.size(); ++i) {
    const TSimDeviceConfig& c = devices_[i]->Config();
    if (!Loopback(c.Address)) {
      error = "device " + std::to_string(i + 1) + ": not a loopback address: " + c.Address;
      return false;
    }
    error_code ec;
    auto acceptor = Listen(c.Address, c.Port, ec);
    if (ec) {
      error = "device " + std::to_string(i + 1) + " " + c.Address + ":" + std::to_string(c.Port) +
              ": " + ec.message();
      return false;
    }
    // The bound port is recorded so that a configured port 0 turns into the port the system
    // picked; power-on and search answers reuse it.
    webPorts_.push_back(acceptor->local_endpoint().port());
    acceptors_.push_back(std::move(acceptor));
  }
  if (!Loopback(options_.SearchAddress)) {
    error = "search address must be a loopback address: " + options_.SearchAddress;
    return false;
  }
  // The responder's callbacks capture this and run on the io thread, like Execute.
  responder_ = std::make_unique<TSearchResponder>(
      io_, [this] { return Found(); },
      [this](const velmarapi::TFoundDevice& d, bool& known) { return Configure(d, known); }, log_);
  udp::endpoint search(asio::ip::make_address_v4(options_.SearchAddress),
                       static_cast<unsigned short>(options_.SearchPort));
  if (!responder_->Bind(search, error)) {
    return false;
  }
  // A negative ControlPort disables the control listener; 0 binds a free port, which ControlPort
  // then reports.
  if (options_.ControlPort >= 0) {
    control_ = std::make_unique<TControlListener>(io_, [this](const std::string& line) {
      log_("control: " + line);
      return Execute(line);
    });
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                           static_cast<unsigned short>(options_.ControlPort));
    if (!control_->Bind(endpoint, error)) {
      return false;
    }
  }
  // Accepts are armed only after every bind has succeeded; on an earlier failure the thread never
  // starts, so no handler runs.
  for (size_t i = 0; i < devices_.size(); ++i) {
    Accept(i);
  }
  // Posted, so the logging and start-up cold starts run on the io thread, in this order, once
  // run() starts.
  asio::post(io_, [this] {
    for (size_t i = 0; i < devices_.size(); ++i) {
      const auto& c = devices_[i]->Config();
      log_("device " + std::to_string(i + 1) + " \"" + c.Name + "\" model " +
           std::to_string(c.Model) + " web " + c.Address + ":" + std::to_string(webPorts_[i]));
    }
    log_("search on " + options_.SearchAddress + ":" + std::to_string(SearchPort()) + ", traps " +
         (options_.TrapTarget.empty() ? "off" : traps_->Describe()) +
         (control_ ? ", control 127.0.0.1:" + std::to_string(ControlPort()) : ""));
    if (options_.TrapVersion == TTrapVersion::V3) {
      LogV3Users();
    }
    if (options_.ColdStartAtStart && !options_.TrapTarget.empty()) {
      for (size_t i = 0; i < devices_.size(); ++i) {
        SendTrap(i, {TTrapEvent::ColdStart, 0});
      }
    }
  });
  thread_ = std::thread([this] { io_.run(); });
  return true;
}

void TSimulator::Stop() {
  // A second call, such as the destructor's after an explicit Stop, returns here because the
  // joined thread is no longer joinable.
  if (!thread_.joinable()) {
    return;
  }
  // stop() ends run() even while handlers are pending, so the join does not wait for open
  // sessions.
  io_.stop();
  thread_.join();
}

// The devices report the trap target in their global settings.
void TSimulator::ShowTrapTarget() {
  for (auto& device : devices_) {
    // A target port of 0 leaves destination 1 disabled in ValuesDocument.
    device->TrapAddress = traps_->Target().address().to_string();
    device->TrapPort = traps_->Target().port();
  }
}

std::string TSimulator::CheckV3Users() const {
  for (size_t i = 0; i < devices_.size(); ++i) {
    std::string device = "device " + std::to_string(i + 1);
    // For each device, the user the trap sender would use must have a name and an engine ID and
    // must pass Check; the first failing device is reported.
    TV3User user = traps_->V3UserOf(*devices_[i]);
    if (user.Name.empty()) {
      return device + ": no v3 user (--v3-user, or v3-user in its section)";
    }
    if (user.EngineId.empty()) {
      return device + ": no v3 engine ID (its MAC is not six hex pairs)";
    }
    if (std::string wrong = user.Check(); !wrong.empty()) {
      return device + ": " + wrong;
    }
  }
  return {};
}

void TSimulator::LogV3Users() {
  for (size_t i = 0; i < devices_.size(); ++i) {
    TV3User user = traps_->V3UserOf(*devices_[i]);
    log_("device " + std::to_string(i + 1) + " v3 engine " + ToHex(user.EngineId) + " user " +
         user.Describe());
  }
}

int TSimulator::SearchPort() const {
  return responder_ ? responder_->Port() : 0;
}

int TSimulator::ControlPort() const {
  return control_ ? control_->Port() : 0;
}

std::unique_ptr<tcp::acceptor> TSimulator::Listen(const std::string& address, int port,
                                                  error_code& ec) {
  auto acceptor = std::make_unique<tcp::acceptor>(io_);
  // make_address_v4 without an error code throws on bad text; both callers pass addresses that
  // Start has already checked with Loopback.
  tcp::endpoint endpoint(asio::ip::make_address_v4(address), static_cast<unsigned short>(port));
  acceptor->open(tcp::v4(), ec);
  if (!ec)
    acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec)
    acceptor->bind(endpoint, ec);
  if (!ec)
    acceptor->listen(asio::socket_base::max_listen_connections, ec);
  // The acceptor is returned even on failure; callers check ec before using it.
  return acceptor;
}

void TSimulator::Accept(size_t index) {
  acceptors_[index]->async_accept([this, index](const error_code& ec, tcp::socket socket) {
    // operation_aborted comes from closing the acceptor, at switch-off or shutdown, and ends that
    // device's accept loop.
    if (ec == asio::error::operation_aborted) {
      return;
    }
    if (devices_[index]->PoweredOff) {
      return;  // the socket of an accept that raced the switch-off closes here
    }
    if (!ec) {
      StartWebSession(std::move(socket), devices_[index], log_);
    }
    // Any other accept error is skipped, and the loop rearms.
    Accept(index);
  });
}

std::string TSimulator::Power(size_t index, bool on) {
  TSimDevice& device = *devices_[index];
  const std::string& address = device.Config().Address;
  // on == !PoweredOff means the device is already in the state asked for.
  if (on == !device.PoweredOff) {
    return "ok unchanged";
  }
  if (!on) {
    device.PoweredOff = true;
    error_code ignored;
    // Closing the acceptor aborts its pending accept; web sessions already open are not closed
    // here.
    acceptors_[index]->close(ignored);
    log_(address + " switched off");
    return "ok";
  }
  error_code ec;
  // Power-on binds the port recorded at start again, so the device comes back where search answers
  // already point.
  auto acceptor = Listen(address, webPorts_[index], ec);
  if (ec) {
    return "error: " + address + ":" + std::to_string(webPorts_[index]) + ": " + ec.message();
  }
  // Replacing the unique_ptr destroys the closed acceptor.
  acceptors_[index] = std::move(acceptor);
  device.PoweredOff = false;
  Accept(index);
  log_(address + " switched on");
  // A box announces its power-up with a cold start trap.
  return "ok " + (options_.TrapTarget.empty() ? std::string("no trap target")
                                              : SendTrap(index, {TTrapEvent::ColdStart, 0}));
}

std::string TSimulator::Command(const std::string& line) {
  if (!thread_.joinable()) {
    return "error: simulator not running";
  }
  // Blocks the caller until the io thread has run the command. The reference capture holds because
  // get() waits for set_value. It must not be called from the io thread, because the posted
  // handler could not run while get() waits.
  std::promise<std::string> reply;
  auto answer = reply.get_future();
  asio::post(io_, [&] { reply.set_value(Execute(line)); });
  return answer.get();
}

int TSimulator::DeviceIndex(const std::string& token) const {
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i]->Config().Address == token) {
      return static_cast<int>(i);
    }
  }
  int number = 0;
  if (WholeInt(token, number) && number >= 1 && static_cast<size_t>(number) <= devices_.size()) {
    return number - 1;
  }
  return -1;
}

std::string TSimulator::SendTrap(size_t index, const TTrapEvent& event) {
  static const char* kKinds[] = {"binary input", "sensor", "cold start"};
  TSimDevice& device = *devices_[index];
  // The precedence is switched off, then traps off, then a pending drop. Only the drop case uses
  // up one of DropTraps, so a drop count waits while the device is off or its traps are off.
  const char* held = device.PoweredOff      ? "switched off"
                     : device.TrapsOff      ? "traps off"
                     : device.DropTraps > 0 ? "dropped"
                                            : nullptr;
  if (held != nullptr) {
    if (device.DropTraps > 0 && !device.PoweredOff && !device.TrapsOff) {
      --device.DropTraps;
    }
    // kKinds is indexed by the TKind value, so its order must follow Binary, Sensor, ColdStart.
    log_("not sent " + std::string(kKinds[event.Kind]) + " trap from " + device.Config().Address +
         ": " + held);
    return std::string("trap not sent: ") + held;
  }
  std::string failed = traps_->Send(*devices_[index], event);
  std::string what = std::string(kKinds[event.Kind]) + " trap from " +
                     devices_[index]->Config().Address + " (" + traps_->Describe() + ")";
  // An empty result from Send counts as sent; any other text is the reason, which is both logged
  // and returned.
  log_(failed.empty() ? "sent " + what : "not sent " + what + ": " + failed);
  return failed.empty() ? "trap sent" : "trap not sent: " + failed;
}

std::string TSimulator::Execute(const std::string& line) {
  // Commands are whitespace-separated words; extra words after a complete command are ignored,
  // apart from the optional notrap.
  std::istringstream in(line);
  std::string verb, who;
  in >> verb;
  // An empty or blank line gets an empty reply.
  if (verb.empty()) {
    return "";
  }
  if (verb == "help")
    return kHelp;
  // quit changes nothing here and only answers "bye".
  if (verb == "quit")
    return "bye";
  if (verb == "list") {
    std::string out;
    for (size_t i = 0; i < devices_.size(); ++i) {
      const auto& c = devices_[i]->Config();
      out += std::to_string(i + 1) + " " + c.Address + ":" + std::to_string(webPorts_[i]) +
             " model " + std::to_string(c.Model) + " \"" + c.Name + "\" " + c.Mac + "\n";
    }
    return out + "search port " + std::to_string(SearchPort());
  }
  if (verb == "trap") {
    std::string version, target;
    in >> version >> target;
    udp::endpoint endpoint;
    static const std::pair<const char*, TTrapVersion> kVersions[] = {
        {"v1", TTrapVersion::V1}, {"v2c", TTrapVersion::V2c}, {"v3", TTrapVersion::V3}};
    auto named = std::find_if(std::begin(kVersions), std::end(kVersions),
                              [&](const auto& known) { return version == known.first; });
    // A bad version, or a target that is not a loopback address with a port, is rejected before
    // anything changes.
    if (named == std::end(kVersions) || (!target.empty() && !ParseTarget(target, endpoint))) {
      return "error: trap v1|v2c|v3 [<loopback address>:<port>]";
    }
    if (target.empty()) {
      // Without a new target the current one is parsed again; when it is empty, ParseTarget fails
      // and endpoint stays default.
      ParseTarget(options_.TrapTarget, endpoint);
    }
    if (named->second == TTrapVersion::V3) {
      // Switching to v3 is refused while any device lacks a usable v3 user, and version and target
      // are left unchanged.
      if (std::string wrong = CheckV3Users(); !wrong.empty()) {
        return "error: " + wrong;
      }
    }
    if (!target.empty()) {
      options_.TrapTarget = target;
    }
    options_.TrapVersion = named->second;
    traps_->SetTarget(endpoint, named->second);
    ShowTrapTarget();
    if (named->second == TTrapVersion::V3) {
      LogV3Users();
    }
    log_("traps now " + traps_->Describe());
    return "ok traps " + traps_->Describe();
  }
  static const char* kDeviceVerbs[] = {"coldstart", "sensor", "disconnect", "input",
                                       "output",    "answer", "slow",       "refuse",
                                       "traps",     "drop",   "power"};
  // Device verbs are checked here so that an unknown verb is reported before the device word is
  // read.
  if (std::find(std::begin(kDeviceVerbs), std::end(kDeviceVerbs), verb) == std::end(kDeviceVerbs)) {
    return "error: unknown command " + verb + " (try help)";
  }
  in >> who;
  // coldstart all sends one trap per device, each still subject to that device's off, traps-off
  // and drop settings; the reply is "ok" whatever each of them gives.
  if (verb == "coldstart" && who == "all") {
    for (size_t i = 0; i < devices_.size(); ++i) {
      SendTrap(i, {TTrapEvent::ColdStart, 0});
    }
    return "ok";
  }
  int index = DeviceIndex(who);
  if (index < 0) {
    return "error: no device " + who + " (see list)";
  }
  TSimDevice& device = *devices_[index];
  std::string address = device.Config().Address;
  if (verb == "coldstart") {
    return "ok " + SendTrap(index, {TTrapEvent::ColdStart, 0});
  }
  // A change may be made without its trap: "notrap" after the value.
  const auto withoutTrap = [&in] {
    // The next word is read only when this is called, and the callers call it only after an event
    // was produced.
    std::string word;
    return (in >> word) && word == "notrap";
  };
  if (verb == "sensor" || verb == "disconnect") {
    std::string id;
    // disconnect reads no value and keeps -999.9, which SensorCondition treats as invalid.
    double value = -999.9;
    in >> id;
    if (verb == "sensor" && !(in >> value)) {
      return "error: sensor <dev> <id> <value> [notrap]";
    }
    // Sensors are named by their configured ID, not by their position.
    int sensor = device.SensorIndex(id);
    if (sensor < 0) {
      return "error: " + address + " has no sensor " + id;
    }
    auto event = device.SetSensor(sensor, value);
    log_(address + " sensor " + id + " = " + device.SensorValueText(sensor) +
         (device.SensorAlarm(sensor) ? " (alarm)" : " (normal)"));
    // notrap matters only when the change would trap; otherwise the word is not read and the reply
    // says there was no state change.
    if (event && withoutTrap()) {
      return "ok no trap";
    }
    return "ok " + (event ? SendTrap(index, *event) : std::string("no state change"));
  }
  if (verb == "input") {
    int number = 0, value = 0;
    // Input numbers count from 1, so "input 1 2 1" sets the second input of device 1 to 1.
    if (!(in >> number >> value) || number < 1 ||
        static_cast<size_t>(number) > device.Config().Inputs.size() || value < 0 || value > 1) {
      return "error: input <dev> <n> <0|1> [notrap]";
    }
    auto event = device.SetInput(number - 1, value);
    log_(address + " input " + std::to_string(number) + " = " + std::to_string(value));
    if (event && withoutTrap()) {
      return "ok no trap";
    }
    return "ok " + (event ? SendTrap(index, *event) : std::string("unchanged"));
  }
  if (verb == "traps") {
    std::string onOff;
    in >> onOff;
    if (onOff != "on" && onOff != "off") {
      return "error: traps <dev> on|off";
    }
    device.TrapsOff = onOff == "off";
    // Switching traps on or off also clears any pending drop count.
    device.DropTraps = 0;
    log_(address + (device.TrapsOff ? " sends no traps" : " sends traps"));
    return "ok";
  }
  if (verb == "drop") {
    int count = 1;
    // A missing or non-numeric count means one trap, and 0 cancels pending drops.
    if (!(in >> count)) {
      count = 1;  // no count: the next trap
    }
    if (count < 0) {
      return "error: drop <dev> [<count>]";
    }
    device.DropTraps = count;
    log_(address + " drops its next " + std::to_string(count) + " traps");
    return "ok";
  }
  if (verb == "power") {
    std::string onOff;
    in >> onOff;
    if (onOff != "on" && onOff != "off") {
      return "error: power <dev> on|off";
    }
    return Power(static_cast<size_t>(index), onOff == "on");
  }
  if (verb == "output") {
    int id = 0, value = 0;
    // Outputs are addressed by ID from 151, so with two outputs only 151 and 152 pass. SetOutput
    // skips the mode check that a setup write applies.
    if (!(in >> id >> value) || id < 151 ||
        static_cast<size_t>(id - 151) >= device.Config().Outputs.size() || value < 0 || value > 1) {
      return "error: output <dev> <id> <0|1>";
    }
    device.SetOutput(id - 151, value);
    log_(address + " output " + std::to_string(id) + " = " + std::to_string(value));
    return "ok";
  }
  if (verb == "answer") {
    static const std::pair<const char*, TAnswerMode> kModes[] = {
        {"normal", TAnswerMode::Normal},   {"silent", TAnswerMode::Silent},
        {"garbage", TAnswerMode::Garbage}, {"truncated", TAnswerMode::Truncated},
        {"huge", TAnswerMode::Huge},       {"badxml", TAnswerMode::BadXml}};
    std::string mode;
    in >> mode;
    for (const auto& [name, value] : kModes) {
      if (mode == name) {
        device.Mode = value;
        log_(address + " answers " + mode);
        return "ok";
      }
    }
    return "error: answer <dev> normal|silent|garbage|truncated|huge|badxml";
  }
  if (verb == "slow") {
    int ms = -1;
    // 0 removes the delay; a negative or missing value is an error.
    if (!(in >> ms) || ms < 0) {
      return "error: slow <dev> <ms>";
    }
    device.DelayMs = ms;
    log_(address + " answers after " + std::to_string(ms) + " ms");
    return "ok";
  }
  if (verb == "refuse") {
    std::string onOff;
    in >> onOff;
    if (onOff != "on" && onOff != "off") {
      return "error: refuse <dev> on|off";
    }
    device.RefuseCredentials = onOff == "on";
    log_(address + (device.RefuseCredentials ? " refuses" : " checks") + " credentials");
    return "ok";
  }
  return "error: unknown command " + verb + " (try help)";
}

std::vector<velmarapi::TFoundDevice> TSimulator::Found() const {
  std::vector<velmarapi::TFoundDevice> found;
  for (size_t i = 0; i < devices_.size(); ++i) {
    const TSimDevice& device = *devices_[i];
    // Silent and switched-off devices do not answer search probes. The reported web port is the
    // bound one, so a configured port 0 appears as the real port.
    if (device.Mode == TAnswerMode::Silent || device.PoweredOff) {
      continue;
    }
    const TSimDeviceConfig& c = device.Config();
    velmarapi::TFoundDevice d;
    d.Name = c.Name;
    d.Address = c.Address;
    d.Mac = c.Mac;
    d.Mask = c.Mask;
    d.Gateway = c.Gateway;
    d.Dns = c.Dns;
    d.Port = webPorts_[i];
    d.TypeCode = c.Model;
    d.Firmware = c.Firmware;
    found.push_back(d);
  }
  return found;
}

std::string TSimulator::Configure(const velmarapi::TFoundDevice& wanted, bool& known) {
  // MACs are compared case-insensitively, so "AA:bb" matches "aa:BB".
  auto lower = [](std::string s) {
    for (char& ch : s)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  for (size_t i = 0; i < devices_.size(); ++i) {
    TSimDeviceConfig& c = devices_[i]->MutableConfig();
    // Silent or switched-off devices ignore the write as if the MAC were foreign, so the responder
    // sends no answer.
    if (lower(c.Mac) != lower(wanted.Mac) || devices_[i]->Mode == TAnswerMode::Silent ||
        devices_[i]->PoweredOff) {
      continue;
    }
    // known is set before the address check, so a refused write still gets an answer that carries
    // the reason.
    known = true;
    // The simulator's boxes stay on their loopback address and port.
    if (wanted.Address != c.Address || wanted.Port != webPorts_[i]) {
      return "the simulator cannot move a device to another address or port";
    }
    // Only name, mask, gateway and DNS are applied; the MAC cannot change, since it is what
    // selected the device.
    c.Name = wanted.Name;
    c.Mask = wanted.Mask;
    c.Gateway = wanted.Gateway;
    c.Dns = wanted.Dns;
    return {};
  }
  // No device matched: known false tells the responder to send nothing.
  known = false;
  return {};
}

}  // namespace korvane::sim
