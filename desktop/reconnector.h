// Keeps a desktop program connected to the service: once a connection is lost, or an attempt
// to connect failed, it connects again after an interval, until the service identifies
// itself. It works through the control client's Connect and its events only. GUI thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace korvane {

class TControlClient;

class TReconnector : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDefaultInterval{10000};

  // `client` must outlive the reconnector (both usually belong to one window).
  explicit TReconnector(TControlClient& client, QObject* parent = nullptr);

  void SetInterval(std::chrono::milliseconds interval);
  std::chrono::milliseconds Interval() const;
  // Whether an attempt is scheduled.
  bool Waiting() const { return timer_.isActive(); }
  // Forgets a scheduled attempt: the owner connects by itself (another service, say). The
  // next loss schedules again.
  void Cancel();
  // Connects now instead of at the scheduled time.
  void RetryNow();

 signals:
  // An attempt is about to be made (the client's Connect follows).
  void Retrying();

 private:
  void Schedule();

  TControlClient& client_;
  QTimer timer_;
};

}  // namespace korvane
