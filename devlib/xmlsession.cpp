/*
 * Runs one session's HTTP exchanges with its devices and turns the answers into stored values,
 * outputs and phase bits. Each request goes through Begin, which resets the round's state under
 * mutex_ and posts StartMore to the io_context. StartMore launches exchanges up to MaxParallel,
 * and each completion comes back through DeviceDone (the values of every device) or SingleDone
 * (one exchange with the first device). A completion stamped with an older round_ is dropped, so a
 * previous round never touches the current one. Handlers run outside mutex_ but under
 * notifyMutex_, which Close takes to wait for them, and WaitPhase sleeps on phaseChanged_ until a
 * phase bit is set or the session closes.
 */
#include "xmlsession.h"

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>

#include "documentparser.h"
#include "errors.h"

namespace velmarapi {
namespace {

// Accepts 1 to 253 characters of letters, digits, '.', '-' and '_' that do not start with '-' or
// '.'; e.g. "box-1.lan" passes, while "-box" and "" fail.
bool ValidHost(const std::string& host) {
  if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') {
    return false;
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

// Keeps the first kCredentialBytes bytes; a shorter text is returned whole.
std::string Cut(const std::string& text) {
  return text.substr(0, kCredentialBytes);
}

// Counts in the order inputs, outputs, sensors, as the Values handler and DeviceValues hand them
// out.
TCounts CountsOf(const TValues& values) {
  return {static_cast<int>(values.Inputs.size()), static_cast<int>(values.Outputs.size()),
          static_cast<int>(values.Sensors.size())};
}

}  // namespace

// id_ and user_ are passed back unchanged as the first two arguments of every handler call.
TXmlSession::TXmlSession(boost::asio::io_context& io, int id, intptr_t user,
                         std::function<bool()> onWorker)
    : io_(io), id_(id), user_(user), onWorker_(std::move(onWorker)) {}

// Returns the new device's index, 0 for the first; -1 with lastError_ set when closed, busy, or
// the host or port is invalid.
int TXmlSession::AddDevice(const std::string& host, int port, const TXmlParams& params) {
  std::lock_guard lock(mutex_);
  if (closed_ || busy_ || !ValidHost(host) || port <= 0 || port > 65535) {
    // Closed wins over busy, and busy over a bad argument: a closed session given a bad host
    // reports kErrInvalidThread.
    Fail(closed_ ? kErrInvalidThread : busy_ ? kErrBusy : kErrInvalidParameter);
    return -1;
  }
  TDevice device;
  device.Host = host;
  // Address starts as the host name and is replaced by whatever address an exchange later reports.
  device.Address = host;
  device.Port = port;
  // User1/Password1 serve the reads (values, setup read) and User2/Password2 the posts (setup,
  // query); Launch picks between them.
  device.Params = {Cut(params.User1), Cut(params.Password1), Cut(params.User2),
                   Cut(params.Password2)};
  devices_.push_back(std::move(device));
  return static_cast<int>(devices_.size()) - 1;
}

void TXmlSession::GetHandlers(TXmlHandlers& handlers) {
  std::lock_guard lock(mutex_);
  handlers = handlers_;
}

void TXmlSession::SetHandlers(const TXmlHandlers& handlers) {
  std::lock_guard lock(mutex_);
  handlers_ = handlers;
}

int TXmlSession::PhaseDone(int phase) {
  std::lock_guard lock(mutex_);
  if (closed_ || phase < 0 || phase > 31) {
    return -1;
  }
  return (phases_ >> phase) & 1u ? 0 : -1;
}

// A negative timeout counts as 0, so the call only checks. The bit is not cleared here, so a phase
// reached before the call returns 0 at once; Begin clears it when a new round starts.
int TXmlSession::WaitPhase(int phase, int seconds) {
  if (phase < 0 || phase > 31) {
    return -1;
  }
  std::unique_lock lock(mutex_);
  phaseChanged_.wait_for(lock, std::chrono::seconds(std::max(seconds, 0)),
                         [&] { return closed_ || ((phases_ >> phase) & 1u) != 0; });
  return !closed_ && ((phases_ >> phase) & 1u) != 0 ? 0 : -1;
}

int TXmlSession::RequestValues(const TLibSettings& settings) {
  return Begin(TKind::Values, {}, settings);
}

int TXmlSession::RequestSetup(const TLibSettings& settings) {
  return Begin(TKind::SetupRead, {}, settings);
}

int TXmlSession::SendSetup(std::string document, const TLibSettings& settings) {
  return Begin(TKind::Setup, std::move(document), settings);
}

int TXmlSession::SendQuery(std::string document, const TLibSettings& settings) {
  return Begin(TKind::Query, std::move(document), settings);
}

// Rejects the round like AddDevice, and also when there is no device or a setup or query has an
// empty document. Returns 0 once StartMore is posted; results arrive only through the handlers.
int TXmlSession::Begin(TKind kind, std::string document, const TLibSettings& settings) {
  std::lock_guard lock(mutex_);
  bool needsDocument = kind == TKind::Setup || kind == TKind::Query;
  if (closed_ || busy_ || devices_.empty() || (needsDocument && document.empty())) {
    Fail(closed_ ? kErrInvalidThread : busy_ ? kErrBusy : kErrInvalidParameter);
    return -1;
  }
  busy_ = true;
  // Bumping round_ makes every completion of an earlier round fail its round check in DeviceDone
  // and SingleDone.
  ++round_;
  kind_ = kind;
  settings_ = settings;
  document_ = std::move(document);
  next_ = 0;
  pending_ = 0;
  anyValues_ = false;
  switch (kind) {
    // Values and Query both set kPhaseValues on success, so both clear it here.
    case TKind::Values:
    case TKind::Query:
      phases_ &= ~(1u << kPhaseValues);
      break;
    case TKind::SetupRead:
      phases_ &= ~(1u << kPhaseSetupRead);
      break;
    case TKind::Setup:
      phases_ &= ~(1u << kPhaseSetupAnswered);
      break;
  }
  // Values asks every device, and the other kinds only device 0; e.g. with 3 devices Values sizes
  // running_ to 3 and Query to 1.
  size_t targets = kind == TKind::Values ? devices_.size() : 1;
  for (size_t i = 0; i < targets; ++i) {
    devices_[i].Error = TErrorRecord();
    if (kind == TKind::Values || kind == TKind::Query) {
      devices_[i].Values.reset();
    }
  }
  if (kind == TKind::SetupRead || kind == TKind::Setup) {
    outputs_.reset();
  }
  // One slot per target holds its exchange while it runs, so Close can cancel it.
  running_.assign(targets, nullptr);
  // Exchanges are started from the io_context. The captured shared_ptr keeps the session alive
  // until the post runs, and shared_from_this requires the session to be owned by a shared_ptr.
  boost::asio::post(io_, [self = shared_from_this()] {
    std::lock_guard inner(self->mutex_);
    self->StartMore();
  });
  return 0;
}

// Lock held. Keeps up to MaxParallel requests of the round under way.
void TXmlSession::StartMore() {
  // A Close between the post and this call leaves nothing to start.
  if (closed_ || !busy_) {
    return;
  }
  // A MaxParallel below 1 counts as 1, so a round always progresses; e.g. 5 devices with
  // MaxParallel 2 start two here, and each completion starts the next through DeviceDone.
  size_t limit = static_cast<size_t>(std::max(1, settings_.MaxParallel));
  while (pending_ < limit && next_ < running_.size()) {
    Launch(next_++);
  }
}

// Lock held.
void TXmlSession::Launch(size_t index) {
  const TDevice& device = devices_[index];
  TExchangeRequest request;
  request.Host = device.Host;
  request.Port = device.Port;
  request.ConnectTimeoutMs = settings_.ConnectTimeoutMs;
  request.ReadTimeoutMs = settings_.ReadTimeoutMs;
  request.MaxAnswerBytes = settings_.MaxAnswerBytes;
  // Values and SetupRead are GETs with the first credentials; Setup and Query POST document_ with
  // the second.
  bool reading = kind_ == TKind::Values || kind_ == TKind::SetupRead;
  request.User = reading ? device.Params.User1 : device.Params.User2;
  request.Password = reading ? device.Params.Password1 : device.Params.Password2;
  switch (kind_) {
    case TKind::Values:
      request.Target = "/values.xml";
      break;
    case TKind::SetupRead:
      request.Target = "/setup.xml";
      break;
    case TKind::Setup:
      request.Target = "/setup.xml";
      break;
    case TKind::Query:
      request.Target = "/query.xml";
      break;
  }
  request.Post = !reading;
  // For reads document_ is empty, since Begin was handed an empty document.
  request.Body = document_;
  ++pending_;
  uint64_t round = round_;
  bool multi = kind_ == TKind::Values;
  // The callback keeps only a weak pointer, so a pending exchange does not keep the session alive;
  // if it is gone the result is dropped.
  std::weak_ptr<TXmlSession> weak = weak_from_this();
  running_[index] = THttpExchange::Start(io_, std::move(request),
                                         [weak, round, index, multi](TExchangeResult result) {
                                           if (auto self = weak.lock()) {
                                             if (multi) {
                                               self->DeviceDone(round, index, std::move(result));
                                             } else {
                                               self->SingleDone(round, std::move(result));
                                             }
                                           }
                                         });
}

// Works in three steps: record the result under the lock, call the Values handler without it, then
// lock again to start further exchanges and, when nothing is pending or left, end the round.
void TXmlSession::DeviceDone(uint64_t round, size_t index, TExchangeResult result) {
  std::optional<TValues> values;
  {
    std::lock_guard lock(mutex_);
    // Close or a newer Begin makes this a stale answer, dropped without touching any state.
    if (closed_ || round != round_) {
      return;
    }
    running_[index].reset();
    --pending_;
    TDevice& device = devices_[index];
    if (!result.Address.empty()) {
      device.Address = result.Address;
    }
    if (result.Error.Number == kErrNone) {
      TValues parsed;
      if (ParseValues(result.Body, parsed) == 0) {
        device.Values = std::move(parsed);
        // The copy lets the handler read the values after the lock is released, even if
        // ReleaseValues or a new round resets device.Values meanwhile.
        values = device.Values;
        anyValues_ = true;
      } else {
        // A body that does not parse turns a successful exchange into kErrInvalidDocument.
        result.Error = MakeError(kErrInvalidDocument);
      }
    }
    if (!values) {
      // A failure also overwrites lastError_, so after a round it holds the failure that arrived
      // last.
      device.Error = result.Error;
      lastError_ = result.Error;
    }
  }
  int i = static_cast<int>(index);
  Notify([&](const TXmlHandlers& h) {
    if (h.Values) {
      h.Values(id_, user_, i, values ? &*values : nullptr, values ? CountsOf(*values) : TCounts());
    }
  });
  bool finished = false;
  bool success = false;
  {
    std::lock_guard lock(mutex_);
    // Checked again because Close or Begin may have run while the handler did.
    if (closed_ || round != round_) {
      return;
    }
    StartMore();
    // E.g. with 2 devices the round ends after the second answer, when pending_ is 0 and next_ is
    // 2.
    if (pending_ == 0 && next_ == running_.size()) {
      finished = true;
      // One device with parseable values is enough for success and for kPhaseValues.
      success = anyValues_;
      busy_ = false;
      if (success) {
        Reach(kPhaseValues);
      }
      phaseChanged_.notify_all();
    }
  }
  if (finished) {
    Notify([&](const TXmlHandlers& h) {
      if (h.AllDone) {
        h.AllDone(id_, user_);
      }
      if (h.Status) {
        h.Status(id_, user_, success ? kPhaseValues : kStatusError);
      }
    });
  }
}

// Completes the one exchange of a SetupRead, Setup or Query round: the body is parsed as values
// for a Query and as outputs otherwise, the matching phase is set, then the kind's handler and
// Status are called.
void TXmlSession::SingleDone(uint64_t round, TExchangeResult result) {
  TKind kind;
  std::optional<TValues> values;
  std::optional<TOutputs> outputs;
  int status = kStatusError;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || round != round_) {
      return;
    }
    // With a single exchange the round is over whatever the outcome.
    running_.clear();
    pending_ = 0;
    busy_ = false;
    kind = kind_;
    TDevice& device = devices_[0];
    if (!result.Address.empty()) {
      device.Address = result.Address;
    }
    if (result.Error.Number == kErrNone && kind == TKind::Query) {
      TValues parsed;
      if (ParseValues(result.Body, parsed) == 0) {
        device.Values = std::move(parsed);
        values = device.Values;
        Reach(kPhaseValues);
        status = kPhaseValues;
      } else {
        result.Error = MakeError(kErrInvalidDocument);
      }
    } else if (result.Error.Number == kErrNone) {
      TOutputs parsed;
      // Outputs count as parsed for any non-negative result; values above only for 0.
      if (ParseOutputs(result.Body, parsed) >= 0) {
        outputs_ = std::move(parsed);
        outputs = outputs_;
        // Status carries the phase number reached, e.g. kPhaseSetupRead for a setup read; it stays
        // kStatusError when nothing parsed.
        status = kind == TKind::Setup ? kPhaseSetupAnswered : kPhaseSetupRead;
        Reach(status);
      } else {
        result.Error = MakeError(kErrInvalidDocument);
      }
    }
    if (status == kStatusError) {
      device.Error = result.Error;
      lastError_ = result.Error;
    }
    phaseChanged_.notify_all();
  }
  Notify([&](const TXmlHandlers& h) {
    const TOutputs* record = outputs ? &*outputs : nullptr;
    if (kind == TKind::SetupRead && h.SetupRead) {
      h.SetupRead(id_, user_, record);
    } else if (kind == TKind::Setup && h.SetupAnswered) {
      h.SetupAnswered(id_, user_, record);
    } else if (kind == TKind::Query) {
      // QueryAnswer gets the raw body only while result.Error still reads kErrNone; Values,
      // AllDone and Status follow for every query.
      if (h.QueryAnswer && result.Error.Number == kErrNone) {
        h.QueryAnswer(id_, user_, result.Body);
      }
      if (h.Values) {
        h.Values(id_, user_, 0, values ? &*values : nullptr,
                 values ? CountsOf(*values) : TCounts());
      }
      if (h.AllDone) {
        h.AllDone(id_, user_);
      }
    }
    if (h.Status) {
      h.Status(id_, user_, status);
    }
  });
}

// Copies handlers_ under mutex_ and calls them without it, so a handler may call the session's
// locking methods. notifyMutex_ stays held for the whole call, so notifications run one at a time
// and Close can wait for them; nothing is called after Close.
template <typename Call>
void TXmlSession::Notify(Call call) {
  std::lock_guard running(notifyMutex_);
  TXmlHandlers handlers;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      return;
    }
    handlers = handlers_;
  }
  call(handlers);
}

void TXmlSession::Fail(int number) {
  lastError_ = MakeError(number);
}

// Only sets bits; Begin clears the bit a new round will set.
void TXmlSession::Reach(int phase) {
  phases_ |= 1u << phase;
}

// -1 for a bad index or when the device has no values: never answered, failed in the last round,
// or released.
int TXmlSession::DeviceValues(int index, TValues& values, TCounts& counts) {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= devices_.size() || !devices_[index].Values) {
    return -1;
  }
  values = *devices_[index].Values;
  counts = CountsOf(values);
  return 0;
}

// Returns the number of outputs, or -1 when no setup answer is held.
int TXmlSession::Outputs(TOutputs& outputs) {
  std::lock_guard lock(mutex_);
  if (!outputs_) {
    return -1;
  }
  outputs = *outputs_;
  return static_cast<int>(outputs.Outputs.size());
}

int TXmlSession::DeviceInfo(int index, std::string& host, std::string& address, int& port) {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= devices_.size()) {
    return -1;
  }
  host = devices_[index].Host;
  address = devices_[index].Address;
  port = devices_[index].Port;
  return 0;
}

int TXmlSession::LastError(TErrorRecord& error) {
  std::lock_guard lock(mutex_);
  error = lastError_;
  return error.Number;
}

int TXmlSession::DeviceError(int index, TErrorRecord& error) {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= devices_.size()) {
    return -1;
  }
  error = devices_[index].Error;
  return error.Number;
}

// The phase bits stay set, so PhaseDone can still report a phase whose data is gone.
void TXmlSession::ReleaseValues() {
  std::lock_guard lock(mutex_);
  for (TDevice& device : devices_) {
    device.Values.reset();
  }
  outputs_.reset();
}

// Cancelled exchanges still complete, but they find closed_ set and change nothing.
void TXmlSession::Close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      return;
    }
    closed_ = true;
    busy_ = false;
    for (auto& exchange : running_) {
      if (exchange) {
        exchange->Cancel();
      }
    }
    running_.clear();
    phaseChanged_.notify_all();
  }
  // Locking notifyMutex_ waits for a running handler to finish. On the io thread this is skipped:
  // that thread may itself be inside a handler that holds the mutex.
  if (!onWorker_()) {
    std::lock_guard wait(notifyMutex_);
  }
}

}  // namespace velmarapi
