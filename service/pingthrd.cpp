/*
 * Runs one reference ping on a thread started from the constructor's initializer list and reports
 * the result through done. The destructor joins that thread.
 */
#include "pingthrd.h"

#include "ping2k.h"

namespace korvane {

TPingThrd::TPingThrd(std::string host, TDone done)
    : host_(std::move(host)), done_(std::move(done)), thread_([this] {
        const int result = PingOnce(host_);
        if (done_) {
          done_(result, this);
        }
      }) {}

TPingThrd::~TPingThrd() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

int TPingThrd::PingOnce(const std::string& host) {
  TPing2k ping;
  if (!ping.Usable()) {
    return prNoSocket;
  }
  in_addr address{};
  if (!TPing2k::Resolve(host, address)) {
    return prNotReachable;
  }
  // An unusable socket reports prNoSocket, while a name that fails to resolve counts as not
  // reachable.
  return ping.Echo(address) ? prReachable : prNotReachable;
}

}  // namespace korvane
