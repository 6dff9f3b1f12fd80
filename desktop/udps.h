// The UDP device search as the client's forms use it: TUdpsCustom's operations with events
// raised on the GUI thread. Bind handlers with Assign(Bind(form, &Form::Method)).
#pragma once

#include "sdkevent.h"
#include "sdkeventargs.h"
#include "udpscustom.h"

namespace velmarapi {

class TUdps : public TUdpsCustom {
 public:
  // A search or write reports its end after this pause on the GUI thread.
  static constexpr int kReportDelayMs = 200;

  explicit TUdps(QObject* owner);
  ~TUdps() override;

  void NotifySearchFinished() override;
  void NotifyWritten() override;
  void NotifySearchFailed(const TErrorRecord& error) override;
  void NotifyWriteFailed(const TErrorRecord& error) override;

  int Search() override;
  int WriteConfig(int index, const TUdpsDevice& device) override;
  int WriteStored(int index) override;

  TSdkEvent<TSdkSimpleEventArgs> OnSearchStarted;
  TSdkEvent<TSdkSimpleEventArgs> OnSearchFinished;
  TSdkEvent<TSdkSimpleEventArgs> OnWriteStarted;
  TSdkEvent<TSdkSimpleEventArgs> OnWritten;
  TSdkEvent<TSdkErrorEventArgs> OnError;

 private:
  int Started(int result, const TSdkEvent<TSdkSimpleEventArgs>& started, TKind kind);
  void RaiseLater(const TSdkEvent<TSdkSimpleEventArgs>& event);
};

}  // namespace velmarapi
