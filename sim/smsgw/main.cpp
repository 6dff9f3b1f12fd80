// korvane_smsgw: stands in for the SMS gateway application. Accepts gateway messages and
// writes every SMS to standard output and to a spool file instead of a GSM modem.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <boost/asio/signal_set.hpp>

#include "smsgwserver.h"
#include "smsgwspool.h"

namespace {

constexpr const char* kUsage =
    "Usage: korvane_smsgw [--bind ADDRESS] [--port PORT] [--spool FILE]\n"
    "Stands in for the SMS gateway application: accepts one SMS per TCP connection\n"
    "(4-byte little-endian length, 16-byte number, text) and writes each SMS as the line\n"
    "\"SMS <number> TAB <text>\" to standard output and \"<number> TAB <text>\" to the spool\n"
    "file (backslash, CR, LF and TAB in the text written as \\\\, \\r, \\n, \\t).\n"
    "  --bind ADDRESS  address to listen on (default 127.0.0.1)\n"
    "  --port PORT     port to listen on, 0 for any free port (default 3625)\n"
    "  --spool FILE    file the SMS are appended to (default korvane_smsgw.spool)\n"
    "The first line of standard output is \"listening on ADDRESS:PORT\".\n";

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1";
  std::string spool = "korvane_smsgw.spool";
  long port = 3625;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (i + 1 >= argc || (option != "--bind" && option != "--port" && option != "--spool")) {
      std::cerr << "korvane_smsgw: unknown option or missing value: " << option << "\n" << kUsage;
      return 2;
    }
    const std::string value = argv[++i];
    if (option == "--bind") {
      address = value;
    } else if (option == "--spool") {
      spool = value;
    } else {
      char* end = nullptr;
      port = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        std::cerr << "korvane_smsgw: bad port " << value << "\n";
        return 2;
      }
    }
  }
  try {
    boost::asio::io_context io;
    std::ofstream spoolFile(spool, std::ios::app | std::ios::binary);
    if (!spoolFile) {
      std::cerr << "korvane_smsgw: cannot open spool file " << spool << "\n";
      return 1;
    }
    korvane::TSmsGwServer server(io, address, static_cast<uint16_t>(port),
                                 [&spoolFile](const korvane::TGatewaySms& sms) {
                                   const std::string line = korvane::SpoolLine(sms);
                                   spoolFile << line << std::flush;
                                   std::cout << "SMS " << line << std::flush;
                                 });
    boost::asio::signal_set stop(io, SIGINT, SIGTERM);
    stop.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
    std::cout << "listening on " << address << ":" << server.Port() << std::endl;
    io.run();
  } catch (const std::exception& e) {
    std::cerr << "korvane_smsgw: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
