// A request of the web board and its answer, as the board's routes see them: the few headers
// they use, nothing of the transport. Board thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

struct TWebRequest {
  std::string Method;
  std::string Target;  // path and query
  std::string Host;
  std::string Origin;  // empty when the browser sent none
  std::string Cookie;
  std::string ContentType;
  std::string Csrf;  // the X-Korvane-Token header
  std::string Body;
  std::string PeerAddress;  // the TCP peer's address
};

struct TWebResponse {
  int Status = 200;
  std::string ContentType = "text/plain; charset=utf-8";
  std::string Body;
  std::vector<std::pair<std::string, std::string>> Headers;
  // A live stream follows (text/event-stream): the connection stays open for events.
  bool OpensStream = false;
};

// The open end of a live stream: events written to a connection that stays open. Closed when
// the peer goes, when too much waits for a slow peer, or when the board closes it.
class TWebStream {
 public:
  virtual ~TWebStream() = default;
  // Queues `text` (whole server-sent events); a peer that reads too slowly is closed.
  virtual void Send(std::string text) = 0;
  virtual void Close() = 0;
  virtual bool Closed() const = 0;
};

}  // namespace korvane
