// Benchmarks of the alarm board in headless Chromium against the real service: how long the
// page takes to load with 1,000 open alarms (from the navigation until they are on screen),
// and how long a new alarm takes from its trap to the page. Prints its figures; every packet
// goes to 127.0.0.1 and the browser resolves no host name.
//
//   web_bench [--quick]
//     --quick:  100 alarms and 3 updates, to check that it works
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
#include "chromium.h"
#include "trapstream.h"
#include "webcertificate.h"

namespace korvane::bench {
namespace {

namespace fs = std::filesystem;

void Fail(const std::string& why) {
  std::fprintf(stderr, "web_bench: %s\n", why.c_str());
  std::exit(1);
}

double Milliseconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
}

int Run(int alarms, int updates) {
  const std::string folder =
      (fs::temp_directory_path() / ("korvane-webbench-" + std::to_string(::getpid()))).string();
  fs::remove_all(folder);
  fs::create_directories(folder + "/profile");
  std::string error;
  if (!TWebCertificate::MakeSelfSigned(folder + "/web.crt", folder + "/web.key", {"127.0.0.1"},
                                       error)) {
    Fail(error);
  }
  const int trapPort = FreeLoopbackPort(SOCK_DGRAM);
  const int webPort = FreeLoopbackPort(SOCK_STREAM);
  std::ofstream(folder + "/Korvane2_srv.ini")
      << "[GENERAL]\nControlPort=0\nSnmpPort=" << trapPort << "\nControlSocket=" << folder
      << "/srv.sock\nRefAddr=127.0.0.1\nTsrSmsIP=127.0.0.1\nAllowBuiltInPassword=1\n"
      << "WebAddress=127.0.0.1:" << webPort << "\nWebCertFile=" << folder
      << "/web.crt\nWebKeyFile=" << folder << "/web.key\n";
  std::ofstream(folder + "/Korvane2_srv.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules><Rule><ID>1</ID><ConditionType>0"
         "</ConditionType><ActionType>0</ActionType><Name>Server room too hot</Name><Condition>"
         "<SensName>*</SensName></Condition><Action/></Rule></Rules>";
  std::ofstream(folder + "/Korvane2_srv.alarms.xml")
      << OpenAlarmsXml(alarms, "Server room too hot");

  testing::ChildProcess::Options options;
  options.Output = testing::ChildProcess::Stream::kDiscard;
  options.Errors = testing::ChildProcess::Stream::kDiscard;
  options.Environment = {"KORVANE_HOME=" + folder};
  auto service = std::make_unique<testing::ChildProcess>(
      std::vector<std::string>{KORVANE_SERVICE_BINARY}, std::move(options));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadAll(folder + "/Korvane2_srv.log").find("Web board: listening") == std::string::npos ||
         ReadAll(folder + "/Korvane2_srv.log").find("SNMP traps receiver is running") ==
             std::string::npos) {
    if (!service->Running() || std::chrono::steady_clock::now() > deadline) {
      Fail("the service did not start its board (see " + folder + ")");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  testing::Chromium browser(folder + "/profile");
  const std::string url = "https://127.0.0.1:" + std::to_string(webPort) + "/";
  if (!browser.Started() || !browser.NewPage(1280, 800) || !browser.Navigate(url) ||
      !browser.Evaluate("document.getElementById('password').value = 'qopel';"
                        "document.getElementById('submit').click(); 'sent'")) {
    Fail("cannot log in: " + browser.Error());
  }
  const std::string all =
      "document.querySelectorAll('#rows tr').length === " + std::to_string(alarms);
  if (!browser.WaitFor(all, std::chrono::seconds(30))) {
    Fail(browser.Error());
  }
  // Loads of the board by a logged-in browser: from the navigation's start until the page has
  // rendered every alarm, as the page's own clock tells.
  std::vector<double> loads;
  for (int i = 0; i < 5; ++i) {
    if (!browser.Navigate(url) || !browser.WaitFor(all, std::chrono::seconds(30))) {
      Fail(browser.Error());
    }
    loads.push_back(std::stod(
        browser.Evaluate("String(Number(document.body.dataset.rendered) - performance.timeOrigin)")
            .value_or("-1")));
  }
  std::sort(loads.begin(), loads.end());
  std::printf(
      "Board with %d open alarms: loaded and rendered in %.0f ms (median of %zu, best "
      "%.0f, worst %.0f; target < 1000)\n",
      alarms, loads[loads.size() / 2], loads.size(), loads.front(), loads.back());

  // New alarms: from the trap's sending until the page rendered them, on the one clock both
  // share (this machine's).
  std::vector<double> latencies;
  for (int i = 1; i <= updates; ++i) {
    const auto packet = SensorTrapPacket("new probe " + std::to_string(i), 400 + i);
    const double sent = Milliseconds(std::chrono::system_clock::now());
    SendTraps(packet, trapPort, 1, 0);
    const std::string shown =
        "document.querySelectorAll('#rows tr').length === " + std::to_string(alarms + i);
    if (!browser.WaitFor(shown, std::chrono::seconds(10))) {
      Fail("update " + std::to_string(i) + " did not arrive: " + browser.Error());
    }
    const double rendered =
        std::stod(browser.Evaluate("document.body.dataset.rendered").value_or("0"));
    latencies.push_back(rendered - sent);
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf(
      "Update from trap to page with %d alarms on it: %.0f ms median, %.0f ms worst of "
      "%d (target < 1000); %d of %d arrived\n",
      alarms, latencies[latencies.size() / 2], latencies.back(), updates, updates, updates);
  service.reset();
  fs::remove_all(folder);
  return 0;
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  return korvane::bench::Run(quick ? 100 : 1000, quick ? 3 : 20);
}
