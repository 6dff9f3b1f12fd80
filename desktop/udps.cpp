/*
 * Raises TUdpsCustom's results as events on the GUI thread. Each Notify override first lets the
 * base store the result and return to idle, then hands the raising over to the object's thread.
 * Starting calls raise their started event, or OnError when the library refused, on the caller's
 * thread.
 */
#include "udps.h"

#include <QTimer>

namespace velmarapi {

TUdps::TUdps(QObject* owner) : TUdpsCustom(owner) {}

TUdps::~TUdps() {
  StopNotifications();  // before this part of the object goes
}

void TUdps::NotifySearchFinished() {
  TUdpsCustom::NotifySearchFinished();
  HandOver([this] { RaiseLater(OnSearchFinished); });
}

void TUdps::NotifyWritten() {
  TUdpsCustom::NotifyWritten();
  HandOver([this] { RaiseLater(OnWritten); });
}

void TUdps::NotifySearchFailed(const TErrorRecord& error) {
  TUdpsCustom::NotifySearchFailed(error);
  HandOver([this, error] { RaiseError(OnError, kSearchFailed, error); });
}

void TUdps::NotifyWriteFailed(const TErrorRecord& error) {
  TUdpsCustom::NotifyWriteFailed(error);
  HandOver([this, error] { RaiseError(OnError, kWriteFailed, error); });
}

int TUdps::Search() {
  return Started(TUdpsCustom::Search(), OnSearchStarted, kSearchFailed);
}

int TUdps::WriteConfig(int index, const TUdpsDevice& device) {
  return Started(TUdpsCustom::WriteConfig(index, device), OnWriteStarted, kWriteFailed);
}

int TUdps::WriteStored(int index) {
  return Started(TUdpsCustom::WriteStored(index), OnWriteStarted, kWriteFailed);
}

// Only 0 and -1 raise anything: -2 (busy) and -3 (no such device) return without an event. After
// -1, LastError holds the record that Failed has just stored.
int TUdps::Started(int result, const TSdkEvent<TSdkSimpleEventArgs>& started, TKind kind) {
  if (result == 0) {
    RaiseSimple(started);
  } else if (result == -1) {
    RaiseError(OnError, kind, LastError());
  }
  return result;
}

void TUdps::RaiseLater(const TSdkEvent<TSdkSimpleEventArgs>& event) {
  QTimer::singleShot(kReportDelayMs, this, [this, &event] { RaiseSimple(event); });
}

}  // namespace velmarapi
