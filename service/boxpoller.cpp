#include "boxpoller.h"

#include <algorithm>

#include "enginemessages.h"
#include "velmarapi.h"

namespace korvane {
namespace {

// Library errors (devlib/PROTOCOL.md, section 1.6) that mean nothing answered on the box's
// web port: reset, refused, no connection in time, no answer in time, another socket error,
// an address that does not resolve. Every other failure came from something that answered.
constexpr int kNoAnswerErrors[] = {21, 30, 31, 32, 33, 89};

bool NothingAnswered(int errorNumber) {
  return std::find(std::begin(kNoAnswerErrors), std::end(kNoAnswerErrors), errorNumber) !=
         std::end(kNoAnswerErrors);
}

}  // namespace

TBoxPoller::~TBoxPoller() {
  if (Busy()) {
    Close();
  }
}

void TBoxPoller::Close() {
  velmarapi::XmlClose(thread_);
  thread_ = -1;
  targets_.clear();
  indexes_.clear();
}

bool TBoxPoller::Start(std::vector<TTarget> targets, std::string& error) {
  if (Busy() || targets.empty()) {
    error = Busy() ? "a round is under way" : "no boxes";
    return false;
  }
  const int id = velmarapi::XmlOpenMulti(0);
  if (id < 0) {
    error = "no device library thread free";
    return false;
  }
  thread_ = id;
  velmarapi::TXmlHandlers handlers;
  velmarapi::XmlGetHandlers(id, handlers);
  // Runs on a library thread: it only posts, through a poster that drops what comes after
  // the engine has gone.
  handlers.AllDone = [poster = poster_](int thread, intptr_t) {
    poster->Post(WM_BOXES_DONE, -1, thread);
  };
  velmarapi::XmlSetHandlers(id, handlers);
  velmarapi::TXmlParams params;
  velmarapi::XmlInitParams(params);
  indexes_.clear();
  bool any = false;
  for (const TTarget& target : targets) {
    const int index = velmarapi::XmlAddDevice(id, target.Address, target.Port, params);
    indexes_.push_back(index);
    any = any || index >= 0;
  }
  targets_ = std::move(targets);
  if (!any || velmarapi::XmlRequestValues(id) != 0) {
    error = any ? "the request could not be sent" : "no valid address";
    Close();
    return false;
  }
  return true;
}

std::optional<std::vector<TBoxPoller::TResult>> TBoxPoller::Done(int threadId) {
  if (!Busy() || threadId != thread_) {
    return std::nullopt;
  }
  std::vector<TResult> results;
  results.reserve(targets_.size());
  for (size_t i = 0; i < targets_.size(); ++i) {
    TResult result;
    result.Target = targets_[i];
    const int index = indexes_[i];
    velmarapi::TCounts counts;
    if (index < 0) {
      result.Error = "invalid address";
    } else if (velmarapi::XmlDeviceValues(thread_, index, result.Values, counts) == 0) {
      result.Answered = true;
      result.HasValues = true;
    } else {
      velmarapi::TErrorRecord record;
      velmarapi::XmlDeviceError(thread_, index, record);
      result.Answered = !NothingAnswered(record.Number);
      result.Error = record.Message.empty() ? "no answer" : record.Message;
    }
    results.push_back(std::move(result));
  }
  Close();
  return results;
}

}  // namespace korvane
