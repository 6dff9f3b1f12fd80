/*
 * Sends alarm notifications to the desktop's notification service over the D-Bus connection it is
 * given, and maps the server's notification IDs back to alarm IDs through `shown_`. The
 * constructor subscribes to the server's ActionInvoked and NotificationClosed signals and asks
 * GetCapabilities asynchronously. Until that reply arrives, `offersActions_` stays false, so an
 * earlier Notify carries no Acknowledge action. Notify learns the server's ID only from its
 * asynchronous reply. Close, and a NotificationClosed from the server, each drop the entry. An
 * ActionInvoked with the acknowledge key is turned back into AcknowledgeRequested for the matching
 * alarm.
 */
#include "desktopnotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace korvane {
namespace {

// The notification stays until the server's own timeout.
constexpr int kServerTimeout = -1;

}  // namespace

// Takes the connection by value and moves it in, so the notifier holds its own handle to whichever
// bus the caller chose, such as a private test bus.
TDesktopNotifier::TDesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  const QString service = QString::fromLatin1(kService);
  const QString path = QString::fromLatin1(kPath);
  const QString interface = QString::fromLatin1(kInterface);
  // The string-based connect is the only way to receive a D-Bus signal; the slots' signatures
  // are D-Bus's (uint, string) and (uint, uint).
  bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
               SLOT(ActionInvoked(uint, QString)));
  bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
               SLOT(NotificationClosed(uint, uint)));
  const QDBusMessage ask =
      QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
  // The watcher is parented to the notifier and deletes itself in the lambda, so nothing leaks
  // whether or not the server answers.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<QStringList> reply = *call;
    // With no server on the bus the reply is invalid, and actions stay off rather than failing.
    offersActions_ = reply.isValid() && reply.value().contains(QStringLiteral("actions"));
    call->deleteLater();
  });
}

TDesktopNotifier::~TDesktopNotifier() = default;

void TDesktopNotifier::Notify(int32_t alarmId, const QString& summary, const QString& body) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), QStringLiteral("Notify"));
  const auto previous = shown_.find(alarmId);
  // A replaces value of 0 asks the server for a new notification. A known alarm sends its stored
  // ID so the server replaces that bubble instead of stacking a second one.
  const uint replaces = previous != shown_.end() ? previous->second : 0;
  // Actions go as key/label pairs. The key is what ActionInvoked reports back, and the label is
  // what the user sees.
  const QStringList actions = offersActions_ ? QStringList{QString::fromLatin1(kAcknowledgeKey),
                                                           QStringLiteral("Acknowledge")}
                                             : QStringList();
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(2));  // critical
  call << QStringLiteral("Korvane") << replaces << QStringLiteral("dialog-warning") << summary
       << body << actions << hints << kServerTimeout;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  // `alarmId` is captured by value because the reply arrives later. The entry is written only on a
  // valid reply, so until then a second Notify for the same alarm still sends 0.
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, alarmId](QDBusPendingCallWatcher* answer) {
            const QDBusPendingReply<uint> reply = *answer;
            if (reply.isValid()) {
              shown_[alarmId] = reply.value();
            }
            answer->deleteLater();
          });
}

void TDesktopNotifier::Close(int32_t alarmId) {
  const auto shown = shown_.find(alarmId);
  if (shown == shown_.end()) {
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
      QStringLiteral("CloseNotification"));
  // The ID is read into the call before the entry is erased, because `shown` is invalid after the
  // erase. No reply is awaited.
  call << shown->second;
  shown_.erase(shown);
  bus_.asyncCall(call);
}

// Only the acknowledge key counts. The alarm is found by a linear scan of the values, since
// `shown_` is keyed by alarm ID, not by notification ID.
void TDesktopNotifier::ActionInvoked(uint id, const QString& key) {
  if (key != QLatin1String(kAcknowledgeKey)) {
    return;
  }
  for (const auto& [alarmId, notification] : shown_) {
    if (notification == id) {
      emit AcknowledgeRequested(alarmId);
      return;
    }
  }
}

// The server dismissed or expired the notification. Forgetting it makes the next Notify for that
// alarm open a new one instead of replacing a bubble that is gone.
void TDesktopNotifier::NotificationClosed(uint id, uint /*reason*/) {
  for (auto shown = shown_.begin(); shown != shown_.end(); ++shown) {
    if (shown->second == id) {
      shown_.erase(shown);
      return;
    }
  }
}

}  // namespace korvane
