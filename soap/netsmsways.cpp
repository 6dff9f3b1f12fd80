/*
 * Carries out TSmsWays' two network ways out by handing the work on. SendLocal runs SendLocalSms
 * and collects its text. StartSoap packs the poster, run-limit slot and completion callback into
 * the report that StartSoapSms's worker calls.
 */
#include "netsmsways.h"

#include <sstream>
#include <utility>

#include "enginemessages.h"
#include "localsmsgateway.h"
#include "messageposter.h"
#include "tsrsms.h"

namespace korvane {

int TNetSmsWays::SendLocal(const std::string& address, int port, const std::string& number,
                           const std::string& text, std::string& report) {
  // Keeps the base class's unreachable code equal to the gateway's, so the result passes through
  // unchanged.
  static_assert(kUnreachable == kGatewayUnreachable);
  std::ostringstream out;
  const int result = SendLocalSms(address, port, number, text, out);
  // Appended, so text already in `report` is kept.
  report += out.str();
  return result;
}

bool TNetSmsWays::StartSoap(const std::string& ip, int port, const std::string& service,
                            const std::string& number, const std::string& text,
                            std::shared_ptr<TMessagePoster> poster,
                            std::shared_ptr<TRunLimit::TSlot> slot, TFinished finished) {
  // The report lives in the worker and goes when the worker ends, and the slot with it.
  auto report = [poster = std::move(poster), slot = std::move(slot),
                 finished = std::move(finished)](const TSoapSmsOutcome& outcome) {
    switch (outcome.Kind) {
      case TSoapSmsOutcome::Sent:
        poster->Post(WM_SMS_SENT, outcome.Rslt, outcome.ID);
        break;
      case TSoapSmsOutcome::Failed:
        poster->Post(WM_SMS_FAILED, outcome.Rslt, outcome.ID);
        break;
      case TSoapSmsOutcome::Exception:
        // An exception in the worker leaves no device answer, so zeros are posted.
        poster->Post(WM_SMS_EXCEPTION, 0, 0);
        break;
    }
    if (finished) {
      // `finished` is optional and gets true only for Sent.
      finished(outcome.Kind == TSoapSmsOutcome::Sent);
    }
  };
  // When no thread starts, this returns false and the report never runs, so `finished` is not
  // called.
  return StartSoapSms(TsrSmsEndpoint(ip, port, service), number, text, std::move(report));
}

}  // namespace korvane
