/*
 * Wraps each operation of TIoXmlCustom so that its outcome becomes an event. A result of 0 raises
 * OnOpened, OnClosed or OnRequestSent at once. A result of -1 raises OnError with a failure kind
 * and the library's error record. Other results are only returned. The Notify overrides run on
 * library threads: each lets the base class update the state first, then copies the report into
 * event arguments and passes HandOver a lambda that raises the event. Indexed sensor operations
 * that StartIndexed refused with -2 take their error record from LastError.
 */
#include "ioxml.h"

#include "velmarapi.h"

namespace velmarapi {

TIoXml::TIoXml(QObject* owner) : TIoXmlCustom(owner) {}

TIoXml::~TIoXml() {
  // Both library threads are closed here, so no Notify override of this class is entered once this
  // destructor has begun.
  StopNotifications();  // before this part of the object goes
}

void TIoXml::NotifyStatus(int status) {
  TIoXmlCustom::NotifyStatus(status);
  TIoXmlStatusEventArgs args;
  args.Sender = this;
  args.State = State();
  HandOver([this, args] { OnStatus.Raise(args); });
}

void TIoXml::NotifyValues(const TValues* values, TCounts counts) {
  // The thread number is read once and used for both the error record and the address below.
  int thread = Thread();
  TIoXmlCustom::NotifyValues(values, counts);
  // A null report means the values request failed, so OnError gets kValuesFailed with the thread's
  // record instead of OnValues being raised.
  if (values == nullptr) {
    HandOverError(kValuesFailed, ThreadError(thread));
    return;
  }
  TIoXmlValuesEventArgs args;
  args.Sender = this;
  args.Values = *values;
  args.Counts = counts;
  XmlThreadAddress(thread, args.Address, args.Port);
  HandOver([this, args = std::move(args)] { OnValues.Raise(args); });
}

void TIoXml::NotifySetupRead(const TOutputs* outputs) {
  TIoXmlCustom::NotifySetupRead(outputs);
  HandOverSetup(OnSetupRead, outputs, kSetupReadFailed);
}

void TIoXml::NotifySetupAnswered(const TOutputs* outputs) {
  // The kind of a failure is the operation under way: 5 to 8, else a plain setup document.
  int state = State();
  // In state kLimitsSent (6) the failure kind is kLimitsFailed (6); in kSetupSent (4) it falls
  // back to kSetupFailed.
  TKind failure =
      state >= kOutputSent && state <= kCalibrationSent ? static_cast<TKind>(state) : kSetupFailed;
  TIoXmlCustom::NotifySetupAnswered(outputs);
  HandOverSetup(OnSetupAnswered, outputs, failure);
}

void TIoXml::HandOverSetup(const TSdkEvent<TIoXmlSetupEventArgs>& event, const TOutputs* outputs,
                           TKind failure) {
  int thread = Thread();
  if (outputs == nullptr) {
    HandOverError(failure, ThreadError(thread));
    return;
  }
  TIoXmlSetupEventArgs args;
  args.Sender = this;
  args.Outputs = *outputs;
  args.OutputCount = static_cast<int>(outputs->Outputs.size());
  XmlThreadAddress(thread, args.Address, args.Port);
  args.State = State();
  // The lambda holds `event` by reference; it is always one of this object's own event members,
  // OnSetupRead or OnSetupAnswered.
  HandOver([&event, args = std::move(args)] { event.Raise(args); });
}

void TIoXml::NotifyIndexedValues(const TValues* values) {
  TErrorRecord error;
  // If SendIndexed returns false the document did not go out, and the record it filled is reported
  // as kLimitsFailed.
  if (!SendIndexed(values, error)) {
    HandOverError(kLimitsFailed, error);
  }
}

void TIoXml::HandOverError(TKind kind, const TErrorRecord& error) {
  HandOver([this, kind, error] { RaiseError(OnError, kind, error); });
}

int TIoXml::Open() {
  int result = TIoXmlCustom::Open();
  // The results -2 (not closed) and -3 (open phase not reached) raise no event.
  if (result == 0) {
    RaiseSimple(OnOpened);
  } else if (result == -1) {
    // After a refused XmlOpen there is no thread to ask, so the fixed record from OpenError is
    // used.
    RaiseError(OnError, kOpenFailed, OpenError());
  }
  return result;
}

int TIoXml::Close() {
  // The thread is taken before the base Close sets it to -1, so the closed thread's record can
  // still be asked for.
  int thread = Thread();
  int result = TIoXmlCustom::Close();
  if (result == 0) {
    RaiseSimple(OnClosed);
  } else if (result == -1) {
    RaiseError(OnError, kCloseFailed, ThreadError(thread));
  }
  return result;
}

int TIoXml::RequestValues() {
  return Sent(TIoXmlCustom::RequestValues(), kValuesFailed);
}

int TIoXml::RequestSetup() {
  return Sent(TIoXmlCustom::RequestSetup(), kSetupReadFailed);
}

int TIoXml::SendSetup(const std::string& document) {
  return Sent(TIoXmlCustom::SendSetup(document), kSetupFailed);
}

int TIoXml::SendQuery(const std::string& document) {
  return Sent(TIoXmlCustom::SendQuery(document), kValuesFailed);
}

int TIoXml::SetOutput(unsigned outputId, unsigned value) {
  return Sent(TIoXmlCustom::SetOutput(outputId, value), kOutputFailed);
}

int TIoXml::SetSensorLimits(unsigned sensorId, double min, double max) {
  // This is checked before the call because only when the object was idle can a -2 come from
  // StartIndexed rather than from a busy state.
  bool idle = State() == kIdle;
  int result = TIoXmlCustom::SetSensorLimits(sensorId, min, max);
  return idle ? SentIndexed(result, kLimitsFailed) : result;
}

int TIoXml::SetName(unsigned id, const std::string& name) {
  bool idle = State() == kIdle;
  int result = TIoXmlCustom::SetName(id, name);
  return idle ? SentIndexed(result, kNameFailed) : result;
}

int TIoXml::SetCalibration(unsigned sensorId, double value) {
  bool idle = State() == kIdle;
  int result = TIoXmlCustom::SetCalibration(sensorId, value);
  return idle ? SentIndexed(result, kCalibrationFailed) : result;
}

// The results -2 and -3 pass through without an event.
int TIoXml::Sent(int result, TKind kind) {
  if (result == 0) {
    RaiseSimple(OnRequestSent);
  } else if (result == -1) {
    RaiseError(OnError, kind, ThreadError(Thread()));
  }
  return result;
}

// Called only when the object was idle: -2 then means the indexed operation's second thread
// failed, with the record stored in the object.
int TIoXml::SentIndexed(int result, TKind kind) {
  if (result == -2) {
    RaiseError(OnError, kLimitsFailed, LastError());
    return result;
  }
  return Sent(result, kind);
}

}  // namespace velmarapi
