// Receives trap datagrams on one UDP socket, decodes them on its own thread (the only thread
// that calls net-snmp in the library) and calls the installed handlers there.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "velmarapi.h"

struct sockaddr_in;

namespace boost::asio {
class io_context;
}

namespace velmarapi {

class TTrapGate;

class TTrapReceiver {
 public:
  TTrapReceiver();
  ~TTrapReceiver();
  TTrapReceiver(const TTrapReceiver&) = delete;
  TTrapReceiver& operator=(const TTrapReceiver&) = delete;

  // Close and Reset join the trap thread: from a trap handler they fail with -1.
  int Open(const std::string& address, int port);
  int Listen();
  int Close();
  int Reset();
  int LocalPort();
  void GetHandlers(TTrapHandlers& handlers);
  void SetHandlers(const TTrapHandlers& handlers);
  int SetSecurity(const TTrapSecurity& security);
  void SetMibFolder(const std::string& path);
  std::string MibFolder();

 private:
  class TSocket;
  // The handlers of one batch are the ones installed when it began.
  void Dispatch(const TTrapHandlers& handlers, const uint8_t* data, size_t size,
                const sockaddr_in& from);
  void BatchEnd(const TTrapHandlers& handlers);

  std::mutex mutex_;  // guards the members below; never held while a handler runs
  std::string address_;
  int port_ = -1;
  std::string mibFolder_;
  TTrapHandlers handlers_;
  TTrapSecurity security_;
  // The security in force while listening, used by the trap thread alone.
  std::unique_ptr<TTrapGate> gate_;
  std::unique_ptr<boost::asio::io_context> io_;
  std::unique_ptr<TSocket> socket_;
  std::thread thread_;
  int localPort_ = 0;
};

}  // namespace velmarapi
