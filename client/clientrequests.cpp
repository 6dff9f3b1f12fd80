/*
 * Carries show-rule requests between two starts of the client over a named local socket. The
 * running client calls Listen, and Accept wires each incoming connection to read whole lines and
 * emit ShowRuleRequested for each valid rule number; a second start calls SendShowRule, which
 * connects, writes one line and waits up to two seconds for each step.
 */
#include "clientrequests.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringList>

namespace korvane {
namespace {

constexpr int kWaitMs = 2000;
const QString kShowRule = QStringLiteral("show-rule ");

// Accepts only a positive whole number after trimming: " 12 " gives 12, while "0", "-3" or "abc"
// give nothing.
std::optional<int32_t> RuleNumber(const QString& text) {
  bool ok = false;
  const int id = text.trimmed().toInt(&ok);
  return ok && id > 0 ? std::optional<int32_t>(id) : std::nullopt;
}

}  // namespace

QString TClientRequests::DefaultName() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
         QStringLiteral("/Korvane_client_requests");
}

TClientRequests::TClientRequests(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);  // the user's programs only
  connect(server_, &QLocalServer::newConnection, this, &TClientRequests::Accept);
}

TClientRequests::~TClientRequests() = default;

bool TClientRequests::Listen() {
  // Removes a leftover socket of the same name first, so that a stale one does not make listen
  // fail.
  QLocalServer::removeServer(name_);
  return server_->listen(name_);
}

bool TClientRequests::SendShowRule(const QString& name, int32_t id) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(kWaitMs)) {
    return false;
  }
  socket.write((kShowRule + QString::number(id) + QLatin1Char('\n')).toUtf8());
  const bool sent = socket.waitForBytesWritten(kWaitMs);
  socket.disconnectFromServer();
  return sent;
}

std::optional<int32_t> TClientRequests::ShowRuleArgument(const QStringList& arguments) {
  const qsizetype at = arguments.indexOf(QStringLiteral("--show-rule"));
  // The number must follow the flag directly; a flag in last place gives nothing.
  return at >= 0 && at + 1 < arguments.size() ? RuleNumber(arguments[at + 1]) : std::nullopt;
}

void TClientRequests::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Only whole lines are taken; a partial line waits in the socket's buffer for the next
      // readyRead.
      while (socket->canReadLine()) {
        const QString line = QString::fromUtf8(socket->readLine()).trimmed();
        if (line.startsWith(kShowRule)) {
          if (const std::optional<int32_t> id = RuleNumber(line.mid(kShowRule.size()))) {
            emit ShowRuleRequested(*id);
          }
        }
      }
    });
  }
}

}  // namespace korvane
