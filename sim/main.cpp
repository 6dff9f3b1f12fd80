// korvane_devsim: simulated Tessaro and Oberin boxes on loopback addresses, for tests and
// demos. Usage: korvane_devsim --help.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "simulator.h"
#include "soapsmsdevice.h"

namespace {

// Printed for --help and after an unknown option.
constexpr const char* kUsage = R"(usage: korvane_devsim [options]
  --config FILE          devices from FILE (format in sim/README.md)
  --generate N           N generic devices on 127.0.0.2, 127.0.0.3, ... (instead of --config)
  --trap-target A:P      send traps to loopback address A, UDP port P (default: no traps)
  --trap-version 1|2c|3  trap version (default 2c)
  --v3-user NAME         the SNMPv3 user the devices send v3 traps as
  --v3-engine-id HEX     their engine ID (default: 80007ed903 + the device's MAC)
  --v3-auth SHA|SHA-224|SHA-256|SHA-384|SHA-512   authentication (default: none)
  --v3-auth-key TEXT     authentication passphrase (at least 8 characters)
  --v3-priv AES|AES-192|AES-256   privacy, needs authentication (default: none)
  --v3-priv-key TEXT     privacy passphrase (at least 8 characters)
  --search-address A     loopback address of the UDP search responder (default 127.0.0.1)
  --search-port P        its port (default 30501; 0 picks one)
  --control-port P       also take commands on TCP 127.0.0.1:P (0 picks one; replies end
                         with an empty line)
  --no-coldstart         no cold start traps at start
  --no-stdin             ignore standard input; stop on SIGINT/SIGTERM only
  --soap-port P          offer the SOAP SMS service of a GSM device on this port (0 picks one)
  --soap-address A       its loopback address (default 127.0.0.1)
  --soap-result N        the result code (Rslt) it answers every SMS with (default 0)
Commands are read line by line from standard input (type help); end of input stops the
simulator unless --no-stdin is given. Everything the simulator does is printed.)";

std::mutex printMutex;

// Used as the log callback of the simulator and the SOAP service and by the stdin reader thread,
// so the mutex keeps each stamped line whole. It also keeps calls to std::localtime, which returns
// a shared buffer, apart.
void Print(const std::string& text) {
  std::lock_guard lock(printMutex);
  std::time_t now = std::time(nullptr);
  char stamp[16];
  std::strftime(stamp, sizeof(stamp), "%H:%M:%S", std::localtime(&now));
  // std::endl flushes each line, so output shows at once when standard output is a pipe or a file.
  std::cout << stamp << " " << text << std::endl;
}

// Fails only when the file cannot be opened.
bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path);
  if (!in) {
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane::sim;
  // Filled by --config or --generate; it must not be empty after parsing.
  std::vector<TSimDeviceConfig> devices;
  TSimOptions options;
  bool useStdin = true;
  int soapPort = -1;  // no SOAP SMS service
  std::string soapAddress = "127.0.0.1";
  int soapResult = 0;
  bool v3Given = false;  // any --v3-* option
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument and steps i past it; a missing value exits with code 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    // std::stoi throws for text that is not a number or is out of int range; the catch below
    // reports any exception as "not a number".
    try {
      if (arg == "--help" || arg == "-h") {
        std::cout << kUsage << "\n";
        return 0;
      } else if (arg == "--config") {
        std::string path = value(), text, error;
        if (!ReadFile(path, text)) {
          std::cerr << path << ": cannot read\n";
          // Argument and configuration errors exit with code 2, start-up failures with 1.
          return 2;
        }
        if (!ParseSimConfig(text, devices, error)) {
          std::cerr << path << ": " << error << "\n";
          return 2;
        }
      } else if (arg == "--generate") {
        // Assignment drops any devices from an earlier --config or --generate.
        devices = GenerateDevices(std::stoi(value()));
      } else if (arg == "--trap-target") {
        options.TrapTarget = value();
      } else if (arg == "--trap-version") {
        std::string version = value();
        if (version != "1" && version != "2c" && version != "3") {
          std::cerr << "--trap-version is 1, 2c or 3\n";
          return 2;
        }
        // Only "1" and "3" are singled out; the check above leaves "2c" as the other case.
        options.TrapVersion = version == "1"   ? TTrapVersion::V1
                              : version == "3" ? TTrapVersion::V3
                                               : TTrapVersion::V2c;
      } else if (arg == "--v3-user") {
        options.V3User.Name = value();
        v3Given = true;
      } else if (arg == "--v3-engine-id") {
        if (!ParseHex(value(), options.V3User.EngineId)) {
          std::cerr << "--v3-engine-id takes hex digits\n";
          return 2;
        }
        v3Given = true;
      } else if (arg == "--v3-auth") {
        if (!ParseAuthProtocol(value(), options.V3User.Auth)) {
          std::cerr << "--v3-auth is SHA, SHA-224, SHA-256, SHA-384 or SHA-512\n";
          return 2;
        }
        v3Given = true;
      } else if (arg == "--v3-auth-key") {
        options.V3User.AuthPassphrase = value();
        v3Given = true;
      } else if (arg == "--v3-priv") {
        if (!ParsePrivProtocol(value(), options.V3User.Priv)) {
          std::cerr << "--v3-priv is AES, AES-192 or AES-256\n";
          return 2;
        }
        v3Given = true;
      } else if (arg == "--v3-priv-key") {
        options.V3User.PrivPassphrase = value();
        v3Given = true;
      } else if (arg == "--search-address") {
        options.SearchAddress = value();
      } else if (arg == "--search-port") {
        options.SearchPort = std::stoi(value());
      } else if (arg == "--control-port") {
        options.ControlPort = std::stoi(value());
      } else if (arg == "--no-coldstart") {
        options.ColdStartAtStart = false;
      } else if (arg == "--no-stdin") {
        useStdin = false;
      } else if (arg == "--soap-port") {
        soapPort = std::stoi(value());
      } else if (arg == "--soap-address") {
        soapAddress = value();
      } else if (arg == "--soap-result") {
        soapResult = std::stoi(value());
      } else {
        std::cerr << "unknown option " << arg << "\n" << kUsage << "\n";
        return 2;
      }
    } catch (const std::exception&) {
      std::cerr << arg << ": not a number\n";
      return 2;
    }
  }
  // V3User is checked only when some --v3-* option was given.
  if (std::string wrong = v3Given ? options.V3User.Check() : ""; !wrong.empty()) {
    std::cerr << "korvane_devsim: " << wrong << "\n";
    return 2;
  }
  if (devices.empty()) {
    std::cerr << "no devices: give --config FILE or --generate N\n";
    return 2;
  }

  // Signals are taken by sigwait below, on the main thread only.
  sigset_t stopSignals;
  // Blocked before any thread starts, since threads inherit the mask. SIGINT and SIGTERM then stay
  // pending for sigwait on the main thread instead of ending the process or being taken by another
  // thread.
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Print is the simulator's output; a failed Start exits with code 1.
  TSimulator simulator(std::move(devices), options, Print);
  std::string error;
  if (!simulator.Start(error)) {
    std::cerr << "korvane_devsim: " << error << "\n";
    return 1;
  }
  // Constructed always but started only when --soap-port was given: -1 means none, and 0 lets it
  // pick a port.
  TSoapSmsDevice soapSms(Print, soapResult);
  if (soapPort >= 0) {
    if (!soapSms.Start(soapAddress, soapPort, error)) {
      std::cerr << "korvane_devsim: " << error << "\n";
      return 1;
    }
    // Port() gives the bound port, which differs from soapPort when 0 was given.
    Print("soap sms on " + soapAddress + ":" + std::to_string(soapSms.Port()));
  }
  if (useStdin) {
    // Each line goes to simulator.Command and non-empty replies are printed; "bye" or the end of
    // input breaks the loop.
    std::thread([&simulator] {
      std::string line;
      while (std::getline(std::cin, line)) {
        std::string reply = simulator.Command(line);
        if (!reply.empty()) {
          Print(reply);
        }
        // No more commands are taken after "bye", even if input continues.
        if (reply == "bye") {
          break;
        }
      }
      // SIGTERM is blocked, so it stays pending until the sigwait below takes it, giving the same
      // shutdown as a signal from outside.
      kill(getpid(), SIGTERM);
    }).detach();
  }
  int signal = 0;
  // Blocks until SIGINT or SIGTERM arrives, from outside or from the reader thread.
  sigwait(&stopSignals, &signal);
  soapSms.Stop();
  simulator.Stop();
  Print("stopped");
  std::cout.flush();
  // _Exit runs no destructors and flushes no streams, hence the explicit flush just before it.
  std::_Exit(0);  // the reader thread may still wait for input
}
