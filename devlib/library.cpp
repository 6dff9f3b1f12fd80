/*
 * Implements the process-wide TLibrary, a mutex-guarded singleton. It counts startups of its XML
 * and UDP sides and runs one worker thread with an io_context while either count is above zero. A
 * session's id is its slot in a fixed array. Closing a session takes it out under the lock and
 * calls Close outside the lock. Shutdown calls are refused from the worker thread itself.
 */
#include "library.h"

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>

namespace velmarapi {

namespace asio = boost::asio;

TLibrary& TLibrary::Instance() {
  static TLibrary library;
  return library;
}

TLibrary::~TLibrary() {
  std::lock_guard lock(mutex_);
  StopWorker();
}

void TLibrary::SetSettings(const TLibSettings& settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
}

TLibSettings TLibrary::Settings() {
  std::lock_guard lock(mutex_);
  return settings_;
}

int TLibrary::XmlStartup() {
  std::lock_guard lock(mutex_);
  ++xmlStarts_;
  StartWorker();
  return 0;
}

int TLibrary::XmlShutdown() {
  std::array<std::shared_ptr<TXmlSession>, kXmlThreadCount> sessions;
  {
    std::lock_guard lock(mutex_);
    if (xmlStarts_ == 0 || OnWorker()) {  // a notification cannot stop its own thread
      return -1;
    }
    if (--xmlStarts_ > 0) {
      return 0;
    }
    // Sessions are swapped out under the lock and closed after it is released, so Close runs
    // without mutex_ held.
    sessions.swap(sessions_);
  }
  for (auto& session : sessions) {
    if (session) {
      session->Close();
    }
  }
  std::lock_guard lock(mutex_);
  // The worker stays while the UDP side is still started.
  if (udpStarts_ == 0) {
    StopWorker();
  }
  return 0;
}

int TLibrary::UdpStartup() {
  std::lock_guard lock(mutex_);
  ++udpStarts_;
  StartWorker();
  return 0;
}

int TLibrary::UdpShutdown() {
  std::lock_guard lock(mutex_);
  if (udpStarts_ == 0 || OnWorker()) {
    return -1;
  }
  if (--udpStarts_ == 0 && xmlStarts_ == 0) {
    StopWorker();
  }
  return 0;
}

void TLibrary::StartWorker() {
  if (io_) {
    return;
  }
  io_ = std::make_unique<asio::io_context>();
  // The work guard keeps run() from returning while nothing is queued. It is shared into the
  // thread's lambda and lives as long as that lambda.
  auto guard = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(
      io_->get_executor());
  worker_ = std::make_unique<std::thread>([io = io_.get(), guard] { io->run(); });
  // Kept so OnWorker can tell calls made from the worker's own handlers.
  workerId_ = worker_->get_id();
}

void TLibrary::StopWorker() {
  if (!io_) {
    return;
  }
  // Every operation of the worker is cancelled by stopping it; the handlers still queued are
  // destroyed with the io_context, which releases what they hold.
  udp_.Drop();
  io_->stop();
  // A thread cannot join itself, so the worker is detached when this runs on it.
  if (worker_->get_id() != std::this_thread::get_id()) {
    worker_->join();
  } else {
    worker_->detach();
  }
  worker_.reset();
  workerId_ = std::thread::id();
  io_.reset();
}

bool TLibrary::OnWorker() const {
  return std::this_thread::get_id() == workerId_;
}

int TLibrary::OpenSession(intptr_t user) {
  std::lock_guard lock(mutex_);
  if (xmlStarts_ == 0 || !io_) {
    return -1;
  }
  // Takes the lowest free slot. Ids run from 0 to kXmlThreadCount - 1, and a closed id is reused.
  for (int id = 0; id < kXmlThreadCount; ++id) {
    if (!sessions_[id]) {
      sessions_[id] = std::make_shared<TXmlSession>(*io_, id, user, [this] { return OnWorker(); });
      return id;
    }
  }
  return -1;
}

std::shared_ptr<TXmlSession> TLibrary::Session(int id) {
  std::lock_guard lock(mutex_);
  if (id < 0 || id >= kXmlThreadCount) {
    return nullptr;
  }
  return sessions_[id];
}

int TLibrary::CloseSession(int id) {
  std::shared_ptr<TXmlSession> session;
  {
    std::lock_guard lock(mutex_);
    if (id < 0 || id >= kXmlThreadCount || !sessions_[id]) {
      return -1;
    }
    // Emptying the slot under the lock means a second CloseSession of the same id returns -1.
    session.swap(sessions_[id]);
  }
  session->Close();
  return 0;
}

}  // namespace velmarapi
