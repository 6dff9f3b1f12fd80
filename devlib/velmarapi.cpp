/*
 * Forwards each public function to the one process-wide TLibrary returned by Lib(). Functions on
 * an XML thread go through WithSession, which looks up the session by id and returns -1 when none
 * is open under it. Requests, searches and writes take a copy of the settings just before they
 * start, so a later SetSettings changes only requests started after it. UDP searches and
 * configuration writes run inside Lib().WithUdp, which hands them a Boost Asio io_context.
 */
#include "velmarapi.h"

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/io_context.hpp>

#include "errors.h"
#include "library.h"

namespace velmarapi {
namespace {

TLibrary& Lib() {
  return TLibrary::Instance();
}

// Runs `call` on the open session `thread`, else -1.
template <typename Call>
int WithSession(int thread, Call call) {
  // The local shared_ptr keeps the session object alive until `call` returns, even if the library
  // drops its own reference meanwhile.
  std::shared_ptr<TXmlSession> session = Lib().Session(thread);
  return session ? call(*session) : -1;
}

}  // namespace

int SetSettings(const TLibSettings& settings) {
  // Rejects zero or negative time-outs and parallel limits, and a zero answer size, before
  // anything is stored. For example, ReadTimeoutMs = 0 returns -1 and the old settings stay.
  // UdpTarget, the UDP port and the trap buffer size are not checked here.
  if (settings.ConnectTimeoutMs <= 0 || settings.ReadTimeoutMs <= 0 ||
      settings.MaxAnswerBytes == 0 || settings.MaxParallel <= 0) {
    return -1;
  }
  Lib().SetSettings(settings);
  return 0;
}

TLibSettings GetSettings() {
  return Lib().Settings();
}

int XmlStartup() {
  return Lib().XmlStartup();
}
int XmlShutdown() {
  return Lib().XmlShutdown();
}
int UdpStartup() {
  return Lib().UdpStartup();
}
int UdpShutdown() {
  return Lib().UdpShutdown();
}

// A TLock needs no setup beyond its construction, so this always succeeds.
int LockInit(TLock&) {
  return 0;
}

int LockEnter(TLock& lock) {
  lock.Enter();
  return 0;
}

int LockLeave(TLock& lock) {
  lock.Leave();
  return 0;
}

int TrapReset() {
  return Lib().Traps().Reset();
}

int TrapSetMibFolder(const std::string& path) {
  Lib().Traps().SetMibFolder(path);
  return 0;
}

std::string TrapMibFolder() {
  return Lib().Traps().MibFolder();
}
int TrapOpen(const std::string& localAddress, int port) {
  return Lib().Traps().Open(localAddress, port);
}
int TrapListen() {
  return Lib().Traps().Listen();
}
int TrapClose() {
  return Lib().Traps().Close();
}
int TrapLocalPort() {
  return Lib().Traps().LocalPort();
}

int TrapGetHandlers(TTrapHandlers& handlers) {
  Lib().Traps().GetHandlers(handlers);
  return 0;
}

int TrapSetHandlers(const TTrapHandlers& handlers) {
  Lib().Traps().SetHandlers(handlers);
  return 0;
}

int TrapSetSecurity(const TTrapSecurity& security) {
  return Lib().Traps().SetSecurity(security);
}

int XmlInitParams(TXmlParams& params) {
  params = TXmlParams();
  return 0;
}

// Opens the thread first and then adds the device as index 0.
int XmlOpen(const std::string& address, int port, const TXmlParams& params, intptr_t user) {
  int id = Lib().OpenSession(user);
  if (id < 0) {
    return -1;
  }
  // When the device cannot be added, for example because the address text is not valid, the thread
  // just opened is closed again so that its id stays free, and -1 is returned.
  if (WithSession(id, [&](TXmlSession& s) { return s.AddDevice(address, port, params); }) < 0) {
    Lib().CloseSession(id);
    return -1;
  }
  return id;
}

int XmlOpenMulti(intptr_t user) {
  return Lib().OpenSession(user);
}

int XmlAddDevice(int thread, const std::string& address, int port, const TXmlParams& params) {
  return WithSession(thread, [&](TXmlSession& s) { return s.AddDevice(address, port, params); });
}

int XmlGetHandlers(int thread, TXmlHandlers& handlers) {
  return WithSession(thread, [&](TXmlSession& s) {
    s.GetHandlers(handlers);
    return 0;
  });
}

int XmlSetHandlers(int thread, const TXmlHandlers& handlers) {
  return WithSession(thread, [&](TXmlSession& s) {
    s.SetHandlers(handlers);
    return 0;
  });
}

int XmlPhaseDone(int thread, int phase) {
  return WithSession(thread, [&](TXmlSession& s) { return s.PhaseDone(phase); });
}

int XmlWaitPhase(int thread, int phase, int seconds) {
  return WithSession(thread, [&](TXmlSession& s) { return s.WaitPhase(phase, seconds); });
}

int XmlRequestValues(int thread) {
  // The settings are copied once, before the lookup, so the whole request uses the values current
  // when it was started.
  TLibSettings settings = GetSettings();
  return WithSession(thread, [&](TXmlSession& s) { return s.RequestValues(settings); });
}

int XmlRequestSetup(int thread) {
  TLibSettings settings = GetSettings();
  return WithSession(thread, [&](TXmlSession& s) { return s.RequestSetup(settings); });
}

int XmlSendSetup(int thread, const char* xml, size_t length) {
  // A null document is refused before any session is looked up, so a bad call never reaches the
  // thread. `length` is passed on unchecked.
  if (xml == nullptr) {
    return -1;
  }
  TLibSettings settings = GetSettings();
  return WithSession(thread, [&](TXmlSession& s) { return s.SendSetup({xml, length}, settings); });
}

int XmlSendQuery(int thread, const char* xml, size_t length) {
  if (xml == nullptr) {
    return -1;
  }
  TLibSettings settings = GetSettings();
  return WithSession(thread, [&](TXmlSession& s) { return s.SendQuery({xml, length}, settings); });
}

int XmlDeviceValues(int thread, int index, TValues& values, TCounts& counts) {
  return WithSession(thread, [&](TXmlSession& s) { return s.DeviceValues(index, values, counts); });
}

int XmlValues(int thread, TValues& values, TCounts& counts) {
  // Device index 0 is the one XmlOpen adds, so this reads that device's values.
  return XmlDeviceValues(thread, 0, values, counts);
}

int XmlOutputs(int thread, TOutputs& outputs) {
  return WithSession(thread, [&](TXmlSession& s) { return s.Outputs(outputs); });
}

int XmlDeviceAddress(int thread, int index, std::string& address, int& port) {
  // DeviceInfo also fills the host text; it goes into this local and is thrown away, leaving only
  // the resolved address and the port.
  std::string host;
  return XmlDeviceInfo(thread, index, host, address, port);
}

int XmlDeviceInfo(int thread, int index, std::string& host, std::string& address, int& port) {
  return WithSession(thread,
                     [&](TXmlSession& s) { return s.DeviceInfo(index, host, address, port); });
}

int XmlThreadAddress(int thread, std::string& address, int& port) {
  // Reports the address and port of device 0.
  return XmlDeviceAddress(thread, 0, address, port);
}

int XmlLastError(int thread, TErrorRecord& error) {
  return WithSession(thread, [&](TXmlSession& s) { return s.LastError(error); });
}

int XmlDeviceError(int thread, int index, TErrorRecord& error) {
  return WithSession(thread, [&](TXmlSession& s) { return s.DeviceError(index, error); });
}

int XmlReleaseValues(int thread) {
  return WithSession(thread, [&](TXmlSession& s) {
    s.ReleaseValues();
    return 0;
  });
}

int XmlClose(int thread) {
  return Lib().CloseSession(thread);
}

int UdpGetHandlers(TUdpHandlers& handlers) {
  Lib().Udp().GetHandlers(handlers);
  return 0;
}

int UdpSetHandlers(const TUdpHandlers& handlers) {
  Lib().Udp().SetHandlers(handlers);
  return 0;
}

int UdpSearch(int mode, intptr_t user) {
  TLibSettings settings = GetSettings();
  // The search runs with the io_context that WithUdp supplies, and its result is returned
  // unchanged. `mode` is not checked here.
  return Lib().WithUdp(
      [&](boost::asio::io_context& io) { return Lib().Udp().Search(io, mode, user, settings); });
}

int UdpFoundCount() {
  return Lib().Udp().FoundCount();
}
int UdpNextFound(TFoundDevice& device) {
  return Lib().Udp().NextFound(device);
}

int UdpWriteConfig(const TFoundDevice& device, int mode, intptr_t user) {
  TLibSettings settings = GetSettings();
  // Like UdpSearch, the write takes a copy of the settings current at its start and runs inside
  // WithUdp.
  return Lib().WithUdp([&](boost::asio::io_context& io) {
    return Lib().Udp().WriteConfig(io, device, mode, user, settings);
  });
}

int UdpForget(intptr_t user) {
  return Lib().Udp().Forget(user);
}

int UdpLastError(TErrorRecord& error) {
  Lib().Udp().LastError(error);
  return 0;
}

}  // namespace velmarapi
