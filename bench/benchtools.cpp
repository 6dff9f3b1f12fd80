/*
 * Implements the shared benchmark helpers with plain POSIX calls and standard streams; each
 * function stands alone and keeps no state between calls. The port finder binds a throwaway socket
 * to port 0 and reads back the port the kernel chose, the counter and the XML builder work on
 * whole strings in memory, and the pinning call changes the affinity of the caller.
 */
#include "benchtools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace korvane::bench {

int FreeLoopbackPort(int type) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The socket is closed before the port is returned, so nothing holds the port until the caller
  // binds it.
  return ntohs(address.sin_port);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long CountIn(const std::string& text, const std::string& needle) {
  long count = 0;
  // Each search resumes past the end of the previous match, so "aa" in "aaaa" counts 2, not 3.
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::string OpenAlarmsXml(int count, const std::string& ruleName) {
  std::string xml =
      "<?xml version=\"1.0\"?><Alarms><NextID>" + std::to_string(count + 1) + "</NextID>";
  for (int id = 1; id <= count; ++id) {
    xml += "<Alarm><ID>" + std::to_string(id) + "</ID><RuleID>1</RuleID><RuleName>" + ruleName +
           "</RuleName><IP>127.0.0.2</IP><MAC>00:0a:59:00:00:02</MAC><DeviceName>Rack B"
           "</DeviceName><Source>probe " +
           std::to_string(id) +
           "</Source><Open>1</Open><FirstSeen>1734000000.000000</FirstSeen><LastSeen>"
           "1734000100.000000</LastSeen><Count>3</Count><Value>41.2</Value><Unit>C</Unit>"
           "</Alarm>";
  }
  return xml + "</Alarms>";
}

void PinToCpu(int cpu) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(cpu, &cpus);
  ::sched_setaffinity(0, sizeof cpus, &cpus);
}

}  // namespace korvane::bench
