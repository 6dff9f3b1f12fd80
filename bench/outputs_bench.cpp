// Benchmark of the MQTT publisher: the saturated trap rate of the service with the publisher
// off and on (a Mosquitto broker on loopback, same run, alternating, best of several blasts),
// and the publish rate the publisher reached meanwhile. Prints its figures; every packet goes
// to 127.0.0.1.
//
//   outputs_bench [--quick]
//     --quick:  small counts, to check that it works
//
// For figures: a Release build, the machine otherwise idle, pinned to one core
// (taskset -c 1 outputs_bench): the service, the broker and the sender share it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchtools.h"
#include "childprocess.h"
#include "logcounter.h"
#include "trapstream.h"

namespace korvane::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ChildProcess;

// The value of an unlabelled sample in a scrape of the service's metrics endpoint.
double Metric(int port, const std::string& name) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string text;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request = "GET /metrics HTTP/1.0\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  const size_t at = text.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + name.size() + 2);
}

// A Mosquitto broker on a loopback port that logs nothing, so that its log costs no time.
class Broker {
 public:
  explicit Broker(const std::string& folder) : port_(FreeLoopbackPort(SOCK_STREAM)) {
    std::ofstream(folder + "/mosquitto.conf")
        << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n"
        << (::geteuid() == 0 ? "user root\n" : "") << "log_dest none\n";
    ChildProcess::Options options;
    options.Output = ChildProcess::Stream::kDiscard;
    options.Errors = ChildProcess::Stream::kDiscard;
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"mosquitto", "-c", folder + "/mosquitto.conf"},
        std::move(options));
  }
  ~Broker() { process_->Stop(SIGTERM, std::chrono::seconds(10)); }
  int Port() const { return port_; }

 private:
  int port_;
  std::unique_ptr<ChildProcess> process_;
};

// A service in a folder of its own with 1,000 alert rules, one of them matching the
// benchmark's trap, its metrics endpoint on, and its events published to `brokerPort` (0:
// no publisher).
class Service {
 public:
  Service(const std::string& binary, const std::string& folder, int brokerPort)
      : folder_(folder),
        trapPort_(FreeLoopbackPort(SOCK_DGRAM)),
        metricsPort_(FreeLoopbackPort(SOCK_STREAM)) {
    fs::copy_file(binary, folder_ + "/Korvane2_srv", fs::copy_options::overwrite_existing);
    std::ofstream settings(folder_ + "/Korvane2_srv.ini", std::ios::trunc);
    settings << "[GENERAL]\nControlPort=0\nSnmpPort=" << trapPort_
             << "\nRefAddr=127.0.0.1\nTsrSmsIP=127.0.0.1\nLogFileCount=1000\n"
             << "MetricsAddress=127.0.0.1:" << metricsPort_ << "\n";
    if (brokerPort != 0) {
      settings << "MqttUrl=mqtt://127.0.0.1:" << brokerPort << "\nMqttTopicPrefix=bench\n";
    }
    std::ofstream rules(folder_ + "/Korvane2_srv.xml", std::ios::trunc);
    rules << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules>";
    for (int id = 1; id <= 1000; ++id) {
      rules << "<Rule><ID>" << id
            << "</ID><ConditionType>0</ConditionType><ActionType>0</ActionType><Name>rule " << id
            << "</Name><Condition><SensName>" << (id == 1 ? "temp*" : "probe-" + std::to_string(id))
            << "</SensName></Condition><Action><PopupEnable>1</PopupEnable><AlarmPopupMsg>"
               "%SENSORNAME% %VALUE%</AlarmPopupMsg></Action></Rule>";
    }
    rules << "</Rules>";
  }
  ~Service() {
    process_->Stop(SIGTERM, std::chrono::minutes(2));
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().extension() == ".log") {
        fs::remove(entry.path());
      }
    }
  }

  // Starts the service and waits until it receives traps and, with a broker, is connected.
  void Start(bool publishing) {
    ChildProcess::Options options;
    options.Output = ChildProcess::Stream::kDiscard;
    options.Errors = ChildProcess::Stream::kDiscard;
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{folder_ + "/Korvane2_srv"},
                                              std::move(options));
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (CountIn(ReadAll(folder_ + "/Korvane2_srv.log"), "SNMP traps receiver is running") == 0 ||
           Metric(metricsPort_, "korvane_mqtt_connected") != (publishing ? 1 : 0)) {
      if (!process_->Running() || Clock::now() > deadline) {
        std::fprintf(stderr, "outputs_bench: the service did not start (see %s)\n",
                     folder_.c_str());
        std::exit(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Traps logged so far, reading each byte of the logs once: the service shares the core.
  long Logged() { return logged_.Count(); }
  int TrapPort() const { return trapPort_; }
  int MetricsPort() const { return metricsPort_; }

 private:
  std::string folder_;
  LogCounter logged_{folder_, "Korvane2_srv", "SENSOR TRAP received"};
  int trapPort_;
  int metricsPort_;
  std::unique_ptr<ChildProcess> process_;
};

struct Blast {
  double TrapRate = 0;
  double Published = 0;
  double Dropped = 0;
  double PublishRate = 0;
};

// Sends `count` traps as fast as possible and waits until the service has logged them (or
// stopped logging for 1.5 s), then until the publisher's queue is empty.
Blast Run(Service& service, const std::vector<uint8_t>& packet, int count, bool publishing) {
  Blast blast;
  const auto start = Clock::now();
  SendTraps(packet, service.TrapPort(), count, 0);
  long seen = 0;
  auto lastGrowth = Clock::now();
  while (seen < count && Clock::now() - lastGrowth < std::chrono::milliseconds(1500)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (const long now = service.Logged(); now != seen) {
      seen = now;
      lastGrowth = Clock::now();
    }
  }
  blast.TrapRate = static_cast<double>(seen) /
                   std::max(std::chrono::duration<double>(lastGrowth - start).count(), 1e-3);
  if (publishing) {
    // The metrics are brought up to date once a second: wait until every event is published
    // (the status message is the one more), or until the count stops growing.
    const double wanted = static_cast<double>(seen) + 1;
    double published = 0;
    auto lastPublished = Clock::now();
    while (published < wanted && Clock::now() - lastPublished < std::chrono::milliseconds(2500)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (const double now = Metric(service.MetricsPort(), "korvane_mqtt_published_total");
          now != published) {
        published = now;
        lastPublished = Clock::now();
      }
    }
    blast.Published = published;
    blast.Dropped = Metric(service.MetricsPort(), "korvane_mqtt_dropped_total");
    // Up to the scrape that saw the last count: it lags the last publish by up to a second.
    blast.PublishRate = published / std::chrono::duration<double>(lastPublished - start).count();
  }
  return blast;
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
  using namespace korvane::bench;
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const int count = quick ? 500 : 50000;
  const int blasts = quick ? 1 : 3;
  const std::string folder =
      (fs::temp_directory_path() / ("korvane-outputsbench-" + std::to_string(::getpid()))).string();
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::vector<uint8_t> packet = SensorTrapPacket("Temperature", 412);
  Blast best[2];
  {
    Broker broker(folder);
    for (int round = 0; round < blasts; ++round) {
      for (const bool publishing : {false, true}) {
        Service service(KORVANE_SERVICE_BINARY, folder, publishing ? broker.Port() : 0);
        service.Start(publishing);
        const Blast blast = Run(service, packet, count, publishing);
        Blast& kept = best[publishing ? 1 : 0];
        if (blast.TrapRate > kept.TrapRate) {
          kept = blast;
        }
      }
    }
  }
  fs::remove_all(folder);
  std::printf(
      "Saturated trap rate, 1000 rules of which 1 matches (one event a trap), best of %d "
      "blasts of %d traps, same run:\n",
      blasts, count);
  std::printf("  publisher off: %8.0f traps/s\n", best[0].TrapRate);
  std::printf("  publisher on:  %8.0f traps/s\n", best[1].TrapRate);
  std::printf("  => on against off: %.3f (target >= 0.90)\n",
              best[1].TrapRate / std::max(best[0].TrapRate, 1.0));
  std::printf(
      "Publisher in that blast: %.0f messages published (the status \"online\" included), %.0f "
      "dropped (queue full), %.0f messages/s to the broker\n",
      best[1].Published, best[1].Dropped, best[1].PublishRate);
  return 0;
}
