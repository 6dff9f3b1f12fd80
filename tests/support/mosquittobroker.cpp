/*
 * Runs mosquitto as a child process for tests. The constructor picks a port and writes
 * mosquitto.conf into the folder. Start launches the broker on that file, waits for its startup
 * line, then keeps collecting its merged output in the background. Stop terminates it and appends
 * that output to history_, so Log and ReceivedTopics cover every run while Occurrences sees only
 * the current one.
 */
#include "mosquittobroker.h"

#include <csignal>
#include <fstream>
#include <regex>

#include <unistd.h>

#include "loopbacksocket.h"

namespace korvane::testing {

MosquittoBroker::MosquittoBroker(std::string folder, MosquittoOptions options)
    : folder_(std::move(folder)), options_(std::move(options)) {
  // The probe socket is closed when the constructor returns, so the port is free again for the
  // broker, which binds it only at Start.
  const LoopbackSocket probe(SOCK_STREAM);
  port_ = probe.Port();
  std::ofstream config(folder_ + "/mosquitto.conf");
  config << "listener " << port_
         << " 127.0.0.1\n"
         // Run as root (in CI), the broker would drop to its own user, which cannot reach
         // the test's private folder.
         << (::geteuid() == 0 ? "user root\n" : "") << "log_dest stderr\n"
         << "log_type all\n";
  if (options_.User.empty()) {
    config << "allow_anonymous true\n";
  } else {
    // mosquitto_passwd hashes the password into the file.
    const std::string passwords = folder_ + "/passwords";
    std::ofstream(passwords) << "";
    RunToEnd({"mosquitto_passwd", "-b", passwords, options_.User, options_.Password});
    config << "allow_anonymous false\npassword_file " << passwords << "\n";
  }
  if (!options_.CertFile.empty()) {
    config << "cafile " << options_.CaFile << "\ncertfile " << options_.CertFile << "\nkeyfile "
           << options_.KeyFile << "\n";
  }
  if (options_.Persistence) {
    config << "persistence true\npersistence_location " << folder_ << "/\n";
  }
}

MosquittoBroker::~MosquittoBroker() {
  Stop();
}

std::string MosquittoBroker::Url() const {
  return (options_.CertFile.empty() ? "mqtt://127.0.0.1:" : "mqtts://127.0.0.1:") +
         std::to_string(port_);
}

bool MosquittoBroker::Start() {
  ChildProcess::Options options;
  options.Errors = ChildProcess::Stream::kMerged;
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"mosquitto", "-c", folder_ + "/mosquitto.conf"}, options);
  // Stderr is merged into the output and the broker logs to stderr, so its startup line arrives on
  // the pipe being read.
  if (!process_->Started() || !process_->WaitForLine(" running")) {
    return false;
  }
  process_->ReadInBackground(ChildProcess::Keep::kAll);
  return true;
}

size_t MosquittoBroker::Occurrences(const std::string& part) const {
  if (!process_) {
    return 0;
  }
  const std::string log = process_->Output();
  size_t count = 0;
  // Searching again from at + 1 counts overlapping matches: "aa" in "aaa" counts 2.
  for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<std::string> MosquittoBroker::ReceivedTopics() const {
  // "Received PUBLISH from <client> (d0, q1, r0, m12, 'site/events/a', ... (2 bytes))"
  static const std::regex kReceived(
      R"(Received PUBLISH from \S+ \(d([01]), q\d, r\d, m\d+, '([^']*)')");
  std::vector<std::string> topics;
  const std::string log = Log();
  for (auto it = std::sregex_iterator(log.begin(), log.end(), kReceived);
       it != std::sregex_iterator(); ++it) {
    // Group 2 is the topic and group 1 the DUP flag: d1 with 'site/events/a' gives
    // "site/events/a*".
    topics.push_back((*it)[2].str() + ((*it)[1] == "1" ? "*" : ""));
  }
  return topics;
}

void MosquittoBroker::Stop() {
  if (process_) {
    process_->Stop(SIGTERM);
    history_ += process_->Output();
    process_.reset();
  }
}

}  // namespace korvane::testing
