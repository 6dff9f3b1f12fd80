/*
 * Maps library error numbers to a long message and a short tag through one constant table searched
 * in order. MakeError fills a record with both texts, and ErrorText gives the message alone. A
 * number not in the table gets "Unknown error" and "UNKNOWN" rather than failing.
 */
#include "errors.h"

#include "velmarapi.h"

namespace velmarapi {
namespace {

struct TErrorName {
  int Number;
  const char* Text;
  const char* Short;
};

// Each number appears once, so Find's first match is the only one. A new number needs its row
// here, or it is reported as unknown.
constexpr TErrorName kErrorNames[] = {
    {kErrNone, "No error", "OK"},
    {kErrInvalidThread, "Invalid thread", "THREAD"},
    {kErrBusy, "Thread is busy", "BUSY"},
    {kErrInvalidIndex, "Invalid device index", "INDEX"},
    {kErrInvalidParameter, "Invalid parameter", "PARAM"},
    {kErrNotStarted, "Library not started", "STARTUP"},
    {kErrConnectionReset, "Connection reset by device", "RESET"},
    {kErrConnectionRefused, "Connection refused", "REFUSED"},
    {kErrConnectTimeout, "Connect timed out", "CONNTIMEOUT"},
    {kErrNoAnswer, "Device does not answer", "TIMEOUT"},
    {kErrNetwork, "Network error", "NETWORK"},
    {kErrIncomplete, "Incomplete answer", "INCOMPLETE"},
    {kErrTooLarge, "Answer too large", "TOOLARGE"},
    {kErrMalformed, "Malformed answer", "MALFORMED"},
    {kErrInvalidDocument, "Invalid document", "DOCUMENT"},
    {kErrAuthRequired, "Authorization required", "AUTHREQ"},
    {kErrWrongCredentials, "Wrong user name or password", "AUTH"},
    {kErrAccessDenied, "Access denied", "DENIED"},
    {kErrHttpStatus, "Unexpected answer status", "STATUS"},
    {kErrNotFound, "Document not found", "NOTFOUND"},
    {kErrSetupRefused, "Setup refused by device", "REFUSEDSETUP"},
    {kErrAddressNotFound, "Device address not found", "NOHOST"},
    {kErrCancelled, "Request cancelled", "CANCELLED"},
    {kErrSearchBusy, "Search already running", "SEARCHBUSY"},
    {kErrUdpSocket, "Cannot open UDP socket", "UDPSOCKET"},
    {kErrUdpSend, "Cannot send datagram", "UDPSEND"},
    {kErrNoDeviceAnswer, "No answer from device", "NOANSWER"},
    {kErrConfigRefused, "Configuration refused by device", "CONFIGREFUSED"},
};

// Scans the 28 rows in order. The returned pointer refers to static storage and stays valid.
const TErrorName* Find(int number) {
  for (const auto& name : kErrorNames) {
    if (name.Number == number) {
      return &name;
    }
  }
  return nullptr;
}

}  // namespace

TErrorRecord MakeError(int number, int code) {
  TErrorRecord error;
  error.Number = number;
  error.Code = code;
  const TErrorName* name = Find(number);
  // Code is stored unchanged whether or not the number is known. For example, MakeError(999, 5)
  // gives Number 999, Code 5, "Unknown error" and "UNKNOWN".
  error.Message = name ? name->Text : "Unknown error";
  error.Short = name ? name->Short : "UNKNOWN";
  return error;
}

const char* ErrorText(int number) {
  const TErrorName* name = Find(number);
  return name ? name->Text : "Unknown error";
}

}  // namespace velmarapi
