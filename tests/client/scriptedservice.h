// A stand-in for the service that a test scripts message by message, for orders of events the
// real service produces only by chance: a login answer read before the records the service
// sends behind it, a connection that goes right after the rule list began. It greets a
// connection with a valid challenge, records what the client sends, and can hold back what
// follows a login answer until the test releases it. It listens on a local socket in a scratch
// folder, as the service does for the programs on its machine. GUI thread only.
#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <vector>

#include "buildsettings.h"
#include "controlcustom.h"
#include "controlprotocol.h"
#include "frameassembler.h"
#include "messageview.h"
#include "passwd.h"
#include "persist.h"
#include "scratchfolder.h"

namespace korvane::testing {

class ScriptedService : public QObject {
 public:
  struct Received {
    uint16_t Kind;
    int32_t Code;
    int32_t Value;
    QByteArray Body;
  };

  ScriptedService() {
    server_.listen(QString::fromStdString(Path()));
    QObject::connect(&server_, &QLocalServer::newConnection, this, [this] { Accept(); });
  }

  std::string Path() const { return folder_.File("scripted.sock"); }
  bool Connected() const {
    return socket_ != nullptr && socket_->state() == QLocalSocket::ConnectedState;
  }

  // Called with every message the client sends, after it is recorded.
  std::function<void(const Received&)> OnMessage;
  // The answer to the next logins, in turn; when they run out, every login is accepted.
  std::vector<int32_t> LoginAnswers;
  // Messages sent while a hold is on wait, in order, for Release.
  bool Holding = false;

  void Send(uint16_t kind, int32_t code, int32_t value, const QByteArray& body = {}) {
    const std::vector<uint8_t> payload = TControlCustom::Message(
        kind, code, value, body.constData(), static_cast<size_t>(body.size()));
    const std::vector<uint8_t> frame = TControlCustom::Frame(payload.data(), payload.size());
    const QByteArray bytes(reinterpret_cast<const char*>(frame.data()),
                           static_cast<qsizetype>(frame.size()));
    if (Holding) {
      held_.push_back(bytes);
    } else if (Connected()) {
      socket_->write(bytes);
      socket_->flush();
    }
  }
  // Bytes that are no frame (held like the rest): the client closes the connection when it
  // reads them.
  void SendGarbage() {
    if (Holding) {
      held_.push_back("garbage");
    } else if (Connected()) {
      socket_->write("garbage");
      socket_->flush();
    }
  }
  void SendData(int32_t code, int32_t value, const TPersist* record = nullptr) {
    QByteArray body;
    if (record != nullptr) {
      const std::vector<uint8_t> bytes = record->Bytes();
      body = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<qsizetype>(bytes.size()));
    }
    Send(mkData, code, value, body);
  }
  // Sends what was held, in order and in one write, and holds no more.
  void Release() {
    Holding = false;
    QByteArray all;
    for (const QByteArray& bytes : std::exchange(held_, {})) {
      all += bytes;
    }
    if (Connected()) {
      socket_->write(all);
      socket_->flush();
    }
  }
  // Ends the connection at once.
  void Drop() {
    if (socket_ != nullptr) {
      socket_->abort();
    }
  }

  const std::vector<Received>& Messages() const { return received_; }
  // How many messages of `kind` (and, for data, `code`) the client sent.
  int Count(uint16_t kind, int32_t code = -1) const {
    int count = 0;
    for (const Received& message : received_) {
      count += message.Kind == kind && (code < 0 || message.Code == code) ? 1 : 0;
    }
    return count;
  }

 private:
  void Accept() {
    socket_ = server_.nextPendingConnection();
    frames_ = TFrameAssembler();
    QObject::connect(socket_, &QLocalSocket::readyRead, this, [this] { Read(); });
    const std::string challenge =
        MakeChallenge(build::kVersionMajor, build::kVersionMinor, build::kVersionBuild);
    Send(mkChallenge, 0, 0, QByteArray::fromStdString(challenge));
  }

  void Read() {
    const QByteArray bytes = socket_->readAll();
    frames_.Feed(reinterpret_cast<const uint8_t*>(bytes.constData()),
                 static_cast<size_t>(bytes.size()), [this](const uint8_t* payload, size_t length) {
                   TMessageView view;
                   if (TMessageView::Parse(payload, length, view)) {
                     Handle({view.Kind, view.DataCode, view.Value,
                             QByteArray(reinterpret_cast<const char*>(view.Body),
                                        static_cast<qsizetype>(view.BodyLength))});
                   }
                 });
  }

  void Handle(const Received& message) {
    received_.push_back(message);
    if (message.Kind == mkLogin) {
      int32_t result = lrLoggedIn;
      if (!LoginAnswers.empty()) {
        result = LoginAnswers.front();
        LoginAnswers.erase(LoginAnswers.begin());
      }
      const int32_t state = result == lrLoggedIn ? csAuthorized : csSynced;
      QByteArray reply(8, '\0');
      for (int i = 0; i < 4; ++i) {
        reply[i] = static_cast<char>(static_cast<uint32_t>(result) >> (8 * i));
        reply[4 + i] = static_cast<char>(static_cast<uint32_t>(state) >> (8 * i));
      }
      const bool wasHolding = Holding;
      Holding = false;  // the answer itself always goes out
      Send(mkLogin, 0, 0, reply);
      Holding = wasHolding;
    }
    if (OnMessage) {
      OnMessage(message);
    }
  }

  ScratchFolder folder_;
  QLocalServer server_;
  QPointer<QLocalSocket> socket_;
  TFrameAssembler frames_;
  std::vector<Received> received_;
  std::vector<QByteArray> held_;
};

}  // namespace korvane::testing
