#include "soapsmsaction.h"

#include <mutex>
#include <utility>

#include "enginemessages.h"
#include "global.h"
#include "messageposter.h"
#include "recordtypes.h"
#include "ruledata.h"
#include "ruleowner.h"
#include "smsways.h"

namespace korvane {

// The workers report on their own threads, the sending ends on the engine's: the answer goes
// once both are through, exactly once.
class TSoapSMSAction::TTestTally {
 public:
  explicit TTestTally(std::shared_ptr<TMessagePoster> poster) : poster_(std::move(poster)) {}

  void Started() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void NotStarted() {
    std::lock_guard lock(mutex_);
    --running_;
  }
  void Finished(bool sent) {
    std::lock_guard lock(mutex_);
    --running_;
    failed_ = failed_ || !sent;
    AnswerIfDone();
  }
  // The last SMS of the test was started (or failed to start: `failed`).
  void AllStarted(bool failed) {
    std::lock_guard lock(mutex_);
    allStarted_ = true;
    failed_ = failed_ || failed;
    AnswerIfDone();
  }

 private:
  void AnswerIfDone() {
    if (allStarted_ && running_ == 0 && !answered_) {
      answered_ = true;
      poster_->Post(WM_TEST_RESULT, failed_ ? -1 : 0, 0);
    }
  }

  std::shared_ptr<TMessagePoster> poster_;
  std::mutex mutex_;
  int running_ = 0;
  bool allStarted_ = false;
  bool failed_ = false;
  bool answered_ = false;
};

TSoapSMSAction::TSoapSMSAction(TRule* rule)
    : TSMSAction(rule, atSoapSMS, rtSoapSMSAction, "Send SMS via Tessaro GSM modem processing...") {
}

void TSoapSMSAction::BeginSending(const TRuleData& event) {
  TRuleOwner* owner = Owner();
  tally_ = event.Kind == ekTest && owner != nullptr ? std::make_shared<TTestTally>(owner->Poster())
                                                    : nullptr;
}

void TSoapSMSAction::EndSending(const TRuleData& event, int result) {
  // A test is answered when its workers have reported, not when they were started.
  if (const std::shared_ptr<TTestTally> tally = std::exchange(tally_, nullptr)) {
    tally->AllStarted(result != 0);
  } else {
    TSMSAction::EndSending(event, result);
  }
}

int TSoapSMSAction::SendSms(const std::string& number, const std::string& text) {
  TRuleOwner* owner = Owner();
  TSmsWays* ways = owner != nullptr ? owner->SmsWays() : nullptr;
  if (ways == nullptr) {
    return -1;
  }
  auto slot = TakeRunSlot();
  if (slot == nullptr) {
    return -1;  // the engine's summary line tells why
  }
  TSmsWays::TFinished finished;
  if (tally_ != nullptr) {
    tally_->Started();
    finished = [tally = tally_](bool sent) { tally->Finished(sent); };
  }
  const TGlobal& global = owner->Global();
  if (!ways->StartSoap(global.TsrSmsIP, global.TsrSmsPort, global.TsrSmsService, number, text,
                       owner->Poster(), std::move(slot), std::move(finished))) {
    if (tally_ != nullptr) {
      tally_->NotStarted();
    }
    return -1;
  }
  return 0;
}

}  // namespace korvane
