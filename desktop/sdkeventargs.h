// Arguments of the events of the device objects (TIoXml, TUdps). Plain records, copied when
// a notification is handed over to the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "records.h"

namespace velmarapi {

class TSdkObject;

struct TEventArgs {
  TSdkObject* Sender = nullptr;
};

struct TSdkSimpleEventArgs : TEventArgs {};

struct TIoXmlStatusEventArgs : TEventArgs {
  int State = 0;  // the object's state when the library reported
};

struct TIoXmlValuesEventArgs : TEventArgs {
  TValues Values;
  TCounts Counts;
  std::string Address;  // the device's IPv4 text
  int Port = 0;
};

// OnSetupRead and OnSetupAnswered.
struct TIoXmlSetupEventArgs : TEventArgs {
  TOutputs Outputs;
  int OutputCount = 0;  // what the library returned with the record
  std::string Address;
  int Port = 0;
  int State = 0;
};

// Kind: which operation failed (TIoXmlCustom::TKind, TUdpsCustom::TKind); the rest is the
// library's error record.
struct TSdkErrorEventArgs : TEventArgs {
  uint8_t Kind = 0;
  int ErrorNumber = 0;
  int Code = 0;
  std::string Message;
  std::string Short;

  // The arguments of `sender`'s failure `kind` with the library's `error`.
  static TSdkErrorEventArgs From(TSdkObject* sender, uint8_t kind, const TErrorRecord& error) {
    TSdkErrorEventArgs args;
    args.Sender = sender;
    args.Kind = kind;
    args.ErrorNumber = error.Number;
    args.Code = error.Code;
    args.Message = error.Message;
    args.Short = error.Short;
    return args;
  }
};

}  // namespace velmarapi
