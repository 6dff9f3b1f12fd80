// A real Mosquitto broker for tests, on a free loopback port, with a configuration written
// into a scratch folder: anonymous or with one user, plain or TLS. It can be stopped and
// started again on the same port, as a broker that goes away for a while.
#pragma once

#include <memory>
#include <string>

#include "childprocess.h"

namespace korvane::testing {

struct MosquittoOptions {
  std::string User;  // empty: anonymous clients allowed
  std::string Password;
  // TLS: the listener uses these (PEM files); empty: plain.
  std::string CaFile;
  std::string CertFile;
  std::string KeyFile;
  bool Persistence = false;  // keep sessions and queued messages across a restart
};

class MosquittoBroker {
 public:
  // `folder` holds the configuration, the password file and the persistence file.
  MosquittoBroker(std::string folder, MosquittoOptions options = {});
  ~MosquittoBroker();

  // Starts the broker and waits until it listens; false when it did not start.
  bool Start();
  // Stops it (SIGTERM), as a broker that is shut down.
  void Stop();
  int Port() const { return port_; }
  // How many lines of the broker's log since the last start contain `part`.
  size_t Occurrences(const std::string& part) const;
  std::string Log() const { return history_ + (process_ ? process_->Output() : std::string()); }
  // The topics of the PUBLISH packets that clients sent the broker, in the order it received
  // them, across restarts; a resent packet (its DUP flag set) is marked with a trailing '*'.
  std::vector<std::string> ReceivedTopics() const;
  std::string Url() const;  // mqtt:// or mqtts:// 127.0.0.1:port

 private:
  std::string folder_;
  MosquittoOptions options_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
  std::string history_;  // the log of the instances already stopped
};

}  // namespace korvane::testing
