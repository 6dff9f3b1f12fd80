// Desktop notifications of alarms through the freedesktop notification service on a D-Bus
// bus (the session bus in the tray): one notification per alarm, replaced as the alarm
// changes and closed once it is acknowledged, with an "Acknowledge" action where the server
// offers actions. Without a server on the bus nothing is shown and nothing fails. GUI thread
// only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>

namespace korvane {

class TDesktopNotifier : public QObject {
  Q_OBJECT

 public:
  static constexpr char kService[] = "org.freedesktop.Notifications";
  static constexpr char kPath[] = "/org/freedesktop/Notifications";
  static constexpr char kInterface[] = "org.freedesktop.Notifications";
  static constexpr char kAcknowledgeKey[] = "acknowledge";

  explicit TDesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);
  ~TDesktopNotifier() override;

  // Shows (or replaces) the notification of alarm `alarmId`.
  void Notify(int32_t alarmId, const QString& summary, const QString& body);
  // Closes the notification of alarm `alarmId`, if it shows.
  void Close(int32_t alarmId);
  // Whether the server said it offers actions (known once it answered).
  bool OffersActions() const { return offersActions_; }

 signals:
  // The user chose "Acknowledge" on the notification of `alarmId`.
  void AcknowledgeRequested(int32_t alarmId);

 private slots:
  // The server's signals (D-Bus names).
  void ActionInvoked(uint id, const QString& key);
  void NotificationClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  bool offersActions_ = false;
  std::map<int32_t, uint> shown_;  // alarm ID -> the server's notification ID
};

}  // namespace korvane
