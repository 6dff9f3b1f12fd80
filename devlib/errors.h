// Library error numbers and the error records built from them (PROTOCOL.md, section 1.6).
#pragma once

#include <string>

#include "records.h"

namespace velmarapi {

enum TErrorNumber : int {
  kErrNone = 0,
  kErrInvalidThread = 1,
  kErrBusy = 2,
  kErrInvalidIndex = 3,
  kErrInvalidParameter = 4,
  kErrNotStarted = 5,
  kErrConnectionReset = 21,
  kErrConnectionRefused = 30,
  kErrConnectTimeout = 31,
  kErrNoAnswer = 32,
  kErrNetwork = 33,
  kErrIncomplete = 40,
  kErrTooLarge = 41,
  kErrMalformed = 42,
  kErrInvalidDocument = 43,
  kErrAuthRequired = 48,
  kErrWrongCredentials = 50,
  kErrAccessDenied = 54,
  kErrHttpStatus = 60,
  kErrNotFound = 61,
  kErrSetupRefused = 70,
  kErrAddressNotFound = 89,
  kErrCancelled = 90,
  kErrSearchBusy = 100,
  kErrUdpSocket = 101,
  kErrUdpSend = 102,
  kErrNoDeviceAnswer = 103,
  kErrConfigRefused = 104,
};

// Record for `number` with the system or HTTP code `code`.
TErrorRecord MakeError(int number, int code = 0);

}  // namespace velmarapi
