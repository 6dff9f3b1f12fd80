/*
 * Answers the two capture data codes for the control server. For dcCapture it takes a snapshot of
 * the capture, announces its size, then streams it as dcCaptureData pieces tagged with their
 * offsets, keeping the connection's send queue under a window. Continue runs again when the socket
 * drains and resumes at CaptureSent. For dcTryRule it parses a rule from the request body and
 * tries it on the recent traps collected through Keep. It answers with the result record under the
 * client's tag.
 */
#include "capturedesk.h"

#include <algorithm>
#include <string>
#include <vector>

#include "controlprotocol.h"
#include "controlserver.h"
#include "rule.h"
#include "ruledata.h"
#include "trapcapture.h"
#include "trapsecurity.h"

namespace korvane {
namespace {

// A transfer queues no more than this for a connection at a time, in pieces of kPieceBytes.
constexpr size_t kWindowBytes = 256 * 1024;
constexpr size_t kPieceBytes = 32 * 1024;

}  // namespace

TCaptureDesk::TCaptureDesk(TControlServer& server, const TGlobal& global,
                           std::shared_ptr<TTrapCapture> capture, size_t limit)
    : server_(server),
      global_(global),
      capture_(std::move(capture)),
      tryLimit_(std::min(limit, kTryLimit)),
      recent_(capture_ ? tryLimit_ : 0) {}

TCaptureDesk::~TCaptureDesk() = default;

void TCaptureDesk::Keep(std::unique_ptr<TRuleData> event, double unixTime) {
  recent_.Keep(std::move(event), unixTime);
}

bool TCaptureDesk::HandleData(int32_t dataCode, int32_t value, TConnData& connection,
                              const uint8_t* body, size_t length) {
  switch (dataCode) {
    case dcCapture:
      // Only value 0 starts a transfer; other values are accepted and get no answer.
      if (value == 0) {
        SendCapture(connection);
      }
      return true;
    case dcTryRule:
      TryRule(value, connection, body, length);
      return true;
    default:
      return false;
  }
}

void TCaptureDesk::SendCapture(TConnData& connection) {
  if (!capture_) {
    const std::string why = "the service keeps no trap capture (TrapCapture=0)";
    // The refusal goes as value -1, with the reason as a NUL-terminated text.
    server_.SendData(dcCapture, -1, &connection, reinterpret_cast<const uint8_t*>(why.c_str()),
                     why.size() + 1);
    return;
  }
  // A request while one runs starts it again: the client takes the last announced one.
  connection.Capture = std::make_shared<const std::string>(capture_->Snapshot());
  connection.CaptureSent = 0;
  // The size goes out first as the value of a bodyless dcCapture. If that send fails, the snapshot
  // is dropped and nothing more is sent.
  if (server_.SendData(dcCapture, static_cast<int32_t>(connection.Capture->size()), &connection,
                       nullptr, 0) < 0) {
    connection.Capture.reset();
    return;
  }
  Continue(connection);
}

void TCaptureDesk::Continue(TConnData& connection) {
  // The loop stops once the queue reaches the window, so a connection holds at most about
  // kWindowBytes plus one piece. The drained handler calls back here for the rest.
  while (connection.Capture && TControlServer::QueuedBytes(connection) < kWindowBytes) {
    const std::string& capture = *connection.Capture;
    const size_t offset = connection.CaptureSent;
    // A 102,400-byte capture goes out at offsets 0, 32768, 65536 and 98304, the last piece 4,096
    // bytes long.
    const size_t piece = std::min(kPieceBytes, capture.size() - offset);
    // A capture that is empty or fully sent ends here. Capture is reset so that later drains send
    // nothing.
    if (piece == 0) {
      connection.Capture.reset();
      return;
    }
    if (server_.SendData(dcCaptureData, static_cast<int32_t>(offset), &connection,
                         reinterpret_cast<const uint8_t*>(capture.data() + offset), piece) < 0) {
      connection.Capture.reset();  // the connection is going
      return;
    }
    connection.CaptureSent = offset + piece;
  }
}

void TCaptureDesk::TryRule(int32_t tag, TConnData& connection, const uint8_t* body, size_t length) {
  TTryResult result;
  int read = -1;
  TRule rule(nullptr, body, static_cast<int>(length), read);
  // A rule is tried for the traps it would catch, also while it is disabled.
  rule.Enabled = 1;
  // TRule reports through `read` how much of the body it took; zero or less counts as a bad rule.
  if (read <= 0) {
    result.Code = tyBadRule;
  } else if (!capture_) {
    result.Code = tyNoCapture;
  } else {
    std::vector<std::string> problems;  // the receiver logged them when it started
    // The trap security is built from the settings in force with an empty byte vector, and the
    // problems it finds again are discarded.
    result = recent_.Try(rule, capture_->Recent(tryLimit_),
                         TrapSecurityOf(global_, std::vector<uint8_t>(), problems));
  }
  const std::vector<uint8_t> record = result.Bytes();
  // The client's value comes back as the tag, so the client can match the answer to its request.
  server_.SendData(dcTryRule, tag, &connection, record.data(), record.size());
}

}  // namespace korvane
