/*
 * Sends one SMS through a device's SOAP service using the generated TTsrSoapProxy. SendSoapSms
 * makes a proxy for each call, sets its time-outs and calls QueueAdd. It turns the answer, or the
 * runtime's fault, into a TSoapSmsOutcome. StartSoapSms runs SendSoapSms on a detached thread and
 * hands the outcome to the report callback on that thread.
 */
#include "tsrsms.h"

#include <exception>
#include <system_error>
#include <thread>

#include "smstext.h"
#include "soapTTsrSoapProxy.h"

namespace korvane {
namespace {

// "fault string (detail)", e.g. "Connection refused (connect failed in tcp_connect())".
std::string FaultText(soap* context) {
  soap_set_fault(context);  // fills in the text of errors that the runtime found itself
  const char* text = soap_fault_string(context);
  const char* detail = soap_fault_detail(context);
  // Without a fault string, the runtime's numeric error code is shown after "error ".
  std::string fault = text != nullptr ? text : "error " + std::to_string(context->error);
  if (detail != nullptr && *detail != '\0') {
    fault += std::string(" (") + detail + ")";
  }
  return fault;
}

}  // namespace

std::string TsrSmsEndpoint(const std::string& ip, int port, const std::string& service) {
  return "http://" + ip + ":" + std::to_string(port) + "/" + service;
}

TSoapSmsOutcome SendSoapSms(const std::string& endpoint, const std::string& number,
                            const std::string& text, std::chrono::seconds timeout) {
  // UTF-8 texts go out as they are; without this mode gSOAP would encode them again.
  TTsrSoapProxy proxy(endpoint.c_str(), SOAP_C_UTFSTRING);
  const int seconds = static_cast<int>(timeout.count());
  proxy.soap->connect_timeout = seconds;
  proxy.soap->send_timeout = seconds;
  proxy.soap->recv_timeout = seconds;
  // With the default 10 s, connecting, sending and receiving each get 10 s and the whole transfer
  // gets 30 s.
  proxy.soap->transfer_timeout = 3 * seconds;
  tsr__GsmOutType gsm;
  gsm.Cmd = "SMS";
  gsm.Nmr = number;
  gsm.Text = text;
  tsr__QueueAddResponse response{};
  TSoapSmsOutcome outcome;
  const int result = proxy.QueueAdd("GsmOut", &gsm, response);
  outcome.Kind = result == SOAP_OK ? TSoapSmsOutcome::Sent : TSoapSmsOutcome::Failed;
  // The response starts zeroed, so Rslt and ID stay 0 when no answer was read; they are copied
  // even on failure.
  outcome.Rslt = response.Rslt;
  outcome.ID = response.ID;
  if (result != SOAP_OK) {
    // FaultText runs before destroy() because it reads the proxy's context.
    outcome.Fault = FaultText(proxy.soap);
  }
  proxy.destroy();
  return outcome;
}

bool StartSoapSms(std::string endpoint, std::string number, std::string text,
                  std::function<void(const TSoapSmsOutcome&)> report,
                  std::chrono::seconds timeout) {
  try {
    std::thread([endpoint = std::move(endpoint), number = std::move(number),
                 text = RemoveDegreeSigns(text), report = std::move(report), timeout] {
      TSoapSmsOutcome outcome;
      try {
        outcome = SendSoapSms(endpoint, number, text, timeout);
      } catch (const std::exception&) {
        // A caught exception leaves zero values and an empty Fault.
        outcome = TSoapSmsOutcome{};
        outcome.Kind = TSoapSmsOutcome::Exception;
      }
      report(outcome);
    }).detach();
  } catch (const std::system_error&) {
    // std::thread throws system_error when no thread can be created; `report` is then never
    // called.
    return false;
  }
  return true;
}

}  // namespace korvane
