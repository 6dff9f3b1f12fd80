// One XML thread to one device as the client's forms use it: TIoXmlCustom's operations with
// events. Events of the operations are raised at once on the calling (GUI) thread; the
// library's reports are handed over and raised on the GUI thread. An event without a handler
// is not raised.
#pragma once

#include "ioxmlcustom.h"
#include "sdkevent.h"
#include "sdkeventargs.h"

namespace velmarapi {

class TIoXml : public TIoXmlCustom {
 public:
  explicit TIoXml(QObject* owner);
  ~TIoXml() override;

  void NotifyStatus(int status) override;
  void NotifyValues(const TValues* values, TCounts counts) override;
  void NotifySetupRead(const TOutputs* outputs) override;
  void NotifySetupAnswered(const TOutputs* outputs) override;
  void NotifyIndexedValues(const TValues* values) override;

  int Open() override;
  int Close() override;
  int RequestValues() override;
  int RequestSetup() override;
  int SendSetup(const std::string& document) override;
  int SendQuery(const std::string& document) override;
  int SetOutput(unsigned outputId, unsigned value) override;
  int SetSensorLimits(unsigned sensorId, double min, double max) override;
  int SetName(unsigned id, const std::string& name) override;
  int SetCalibration(unsigned sensorId, double value) override;

  TSdkEvent<TSdkSimpleEventArgs> OnOpened;
  TSdkEvent<TSdkSimpleEventArgs> OnClosed;
  TSdkEvent<TSdkSimpleEventArgs> OnRequestSent;
  TSdkEvent<TIoXmlStatusEventArgs> OnStatus;
  TSdkEvent<TIoXmlValuesEventArgs> OnValues;
  TSdkEvent<TIoXmlSetupEventArgs> OnSetupRead;
  TSdkEvent<TIoXmlSetupEventArgs> OnSetupAnswered;
  TSdkEvent<TSdkErrorEventArgs> OnError;

 private:
  // Raises OnRequestSent for 0, OnError `kind` with the thread's record for -1.
  int Sent(int result, TKind kind);
  int SentIndexed(int result, TKind kind);
  void HandOverSetup(const TSdkEvent<TIoXmlSetupEventArgs>& event, const TOutputs* outputs,
                     TKind failure);
  void HandOverError(TKind kind, const TErrorRecord& error);
};

}  // namespace velmarapi
