/*
 * Runs one UDP broadcast operation at a time, either a device search or a configuration write.
 * Begin checks the settings, opens a broadcast socket on an ephemeral port and sends the datagram.
 * It then posts a timer wait and the first receive onto the io_context. Receive re-arms itself
 * after each datagram. A search collects devices, one per MAC, until the timer fires; a write ends
 * at the first answer for its MAC. Finish acts once per operation: it publishes the result under
 * mutex_ and calls the handler outside that lock while holding notifyMutex_.
 */
#include "udpsearcher.h"

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <chrono>

#include "errors.h"
#include "searchmessage.h"

namespace velmarapi {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using boost::system::error_code;

// Shared by the timer and receive callbacks, so it stays alive after Drop resets operation_.
// Finished stops a second Finish, and Forgotten silences the handler.
struct TUdpSearcher::TOperation {
  explicit TOperation(asio::io_context& io) : Socket(io), Timer(io) {}
  udp::socket Socket;
  asio::steady_timer Timer;
  bool Search = true;
  intptr_t User = 0;
  std::string Mac;  // of a configuration write
  bool Forgotten = false;
  bool Finished = false;
  std::vector<TFoundDevice> Found;
  std::array<char, 2048> Buffer{};
  udp::endpoint Sender;
};

namespace {

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

TUdpSearcher::TUdpSearcher() = default;

TUdpSearcher::~TUdpSearcher() = default;

int TUdpSearcher::Search(asio::io_context& io, int mode, intptr_t user,
                         const TLibSettings& settings) {
  return Begin(io, true, mode, user, settings, EncodeSearchProbe(), {});
}

int TUdpSearcher::WriteConfig(asio::io_context& io, const TFoundDevice& device, int mode,
                              intptr_t user, const TLibSettings& settings) {
  if (device.Mac.empty()) {
    std::lock_guard lock(mutex_);
    lastError_ = MakeError(kErrInvalidParameter);
    return -1;
  }
  // The MAC is lowered once here, and Receive compares the lowered answer MAC against it.
  return Begin(io, false, mode, user, settings, EncodeConfig(device), Lower(device.Mac));
}

int TUdpSearcher::Begin(asio::io_context& io, bool search, int mode, intptr_t user,
                        const TLibSettings& settings, const std::string& datagram,
                        const std::string& mac) {
  std::lock_guard lock(mutex_);
  error_code ec;
  auto target = asio::ip::make_address_v4(settings.UdpTarget, ec);
  // Only mode 1 is accepted.
  if (mode != 1 || ec || settings.UdpPort <= 0 || settings.UdpPort > 65535) {
    lastError_ = MakeError(kErrInvalidParameter);
    return -1;
  }
  // operation_ is cleared only by Finish or Drop, so a second call meanwhile fails with
  // kErrSearchBusy.
  if (operation_) {
    lastError_ = MakeError(kErrSearchBusy);
    return -1;
  }
  auto operation = std::make_shared<TOperation>(io);
  operation->Search = search;
  operation->User = user;
  operation->Mac = mac;
  operation->Socket.open(udp::v4(), ec);
  if (!ec) {
    operation->Socket.set_option(asio::socket_base::broadcast(true), ec);
  }
  if (!ec) {
    // Port 0 lets the system pick a port, and the answers come back to it.
    operation->Socket.bind(udp::endpoint(udp::v4(), 0), ec);
  }
  if (ec) {
    lastError_ = MakeError(kErrUdpSocket, ec.value());
    return -1;
  }
  operation->Socket.send_to(asio::buffer(datagram),
                            udp::endpoint(target, static_cast<unsigned short>(settings.UdpPort)), 0,
                            ec);
  if (ec) {
    lastError_ = MakeError(kErrUdpSend, ec.value());
    return -1;
  }
  int wait = search ? settings.UdpSearchMs : settings.UdpAnswerMs;
  // A negative wait is clamped to 0, so the timer expires at once.
  operation->Timer.expires_after(std::chrono::milliseconds(std::max(wait, 0)));
  operation_ = operation;
  // Posting runs the callbacks on the io thread, so Begin returns 0 before any Finish. On expiry,
  // a search succeeds and a write fails with kErrNoDeviceAnswer.
  asio::post(io, [this, operation] {
    operation->Timer.async_wait([this, operation](const error_code& timerError) {
      // Aborted means Finish already cancelled the timer.
      if (timerError != asio::error::operation_aborted) {
        Finish(operation, operation->Search ? MakeError(kErrNone) : MakeError(kErrNoDeviceAnswer));
      }
    });
    Receive(operation);
  });
  return 0;
}

void TUdpSearcher::Receive(const std::shared_ptr<TOperation>& operation) {
  operation->Socket.async_receive_from(
      asio::buffer(operation->Buffer), operation->Sender,
      [this, operation](const error_code& ec, size_t size) {
        // Finish closes the socket. A completion that was already queued before the close is
        // dropped through Finished.
        if (ec == asio::error::operation_aborted || operation->Finished) {
          return;
        }
        if (!ec) {
          std::string_view datagram(operation->Buffer.data(), size);
          TFoundDevice device;
          std::string mac, reason;
          bool ok = false;
          if (operation->Search && DecodeFound(datagram, device)) {
            // Answers compare case-insensitively, so "AA:BB:…" and "aa:bb:…" count as one device,
            // and the first answer is kept.
            auto same = [&](const TFoundDevice& d) { return Lower(d.Mac) == Lower(device.Mac); };
            if (std::none_of(operation->Found.begin(), operation->Found.end(), same)) {
              operation->Found.push_back(std::move(device));
            }
          } else if (!operation->Search && DecodeConfigAnswer(datagram, mac, ok, reason) &&
                     Lower(mac) == operation->Mac) {
            Finish(operation, ok ? MakeError(kErrNone) : MakeError(kErrConfigRefused));
            return;
          }
        }
        // Socket errors other than aborted, undecodable datagrams and answers for another MAC all
        // re-arm the receive.
        Receive(operation);
      });
}

// Runs on the io thread.
void TUdpSearcher::Finish(const std::shared_ptr<TOperation>& operation, const TErrorRecord& error) {
  // The timer and a matching answer can both reach Finish within the same run. The second call
  // does nothing.
  if (operation->Finished) {
    return;
  }
  operation->Finished = true;
  error_code ignored;
  operation->Timer.cancel();
  operation->Socket.close(ignored);
  // Taken before mutex_ and held through the handler call, so Forget can wait for the handler to
  // return.
  std::lock_guard running(notifyMutex_);
  TUdpHandlers handlers;
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    // When Drop reset the operation, nothing is published and no one is notified.
    if (operation_ != operation) {
      return;  // dropped
    }
    operation_.reset();
    if (operation->Search) {
      found_ = std::move(operation->Found);
      // Resetting the cursor makes NextFound walk the new list from its start.
      cursor_ = 0;
    }
    if (error.Number != kErrNone) {
      // A success leaves the previous failure in place for LastError.
      lastError_ = error;
    }
    handlers = handlers_;
    notify = !operation->Forgotten;
  }
  if (!notify) {
    return;
  }
  intptr_t user = operation->User;
  if (operation->Search) {
    if (error.Number == kErrNone && handlers.SearchFinished) {
      handlers.SearchFinished(user);
    } else if (error.Number != kErrNone && handlers.SearchFailed) {
      handlers.SearchFailed(user, error);
    }
  } else if (error.Number == kErrNone && handlers.Written) {
    handlers.Written(user);
  } else if (error.Number != kErrNone && handlers.WriteFailed) {
    handlers.WriteFailed(user, error);
  }
}

int TUdpSearcher::FoundCount() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(found_.size());
}

int TUdpSearcher::NextFound(TFoundDevice& device) {
  std::lock_guard lock(mutex_);
  // Returns 1 once the list is used up.
  if (cursor_ >= found_.size()) {
    return 1;
  }
  device = found_[cursor_++];
  return 0;
}

int TUdpSearcher::Forget(intptr_t user) {
  {
    std::lock_guard lock(mutex_);
    // Only the running operation with the same user value is marked; the call returns 0 either
    // way.
    if (operation_ && operation_->User == user) {
      operation_->Forgotten = true;
    }
  }
  // Because the mutex is recursive, a handler that calls Forget does not block itself.
  std::lock_guard wait(notifyMutex_);  // a notification already under way ends first
  return 0;
}

int TUdpSearcher::LastError(TErrorRecord& error) {
  std::lock_guard lock(mutex_);
  error = lastError_;
  return error.Number;
}

void TUdpSearcher::GetHandlers(TUdpHandlers& handlers) {
  std::lock_guard lock(mutex_);
  handlers = handlers_;
}

void TUdpSearcher::SetHandlers(const TUdpHandlers& handlers) {
  std::lock_guard lock(mutex_);
  handlers_ = handlers;
}

void TUdpSearcher::Drop() {
  std::lock_guard lock(mutex_);
  // Callbacks still hold the operation. Their later Finish sees the mismatch and notifies no one.
  operation_.reset();
}

}  // namespace velmarapi
