// Requests to the configuration client that runs in this session, from a second start of it:
// the tray notifier starts the client with "--show-rule N" to show the rule of an event, and
// a client that runs already must do it. A local socket in the user's runtime folder carries
// one line per request. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

class QLocalServer;

namespace korvane {

class TClientRequests : public QObject {
  Q_OBJECT

 public:
  // The socket beside the single-instance locks.
  static QString DefaultName();

  explicit TClientRequests(QString name = DefaultName(), QObject* parent = nullptr);
  ~TClientRequests() override;

  // Takes the requests; the caller holds the client's single-instance lock, so a socket left
  // by a client that ended without removing it can go. False when it cannot listen.
  bool Listen();
  // Sends "show-rule N" to the client that listens; false when none does.
  static bool SendShowRule(const QString& name, int32_t id);

  // The rule number of a command line (`--show-rule N`), if it names one.
  static std::optional<int32_t> ShowRuleArgument(const QStringList& arguments);

 signals:
  void ShowRuleRequested(int32_t id);

 private:
  void Accept();

  QString name_;
  QLocalServer* server_;  // owned by this object
};

}  // namespace korvane
