// The alarm board in a browser: an HTTPS server on a thread of its own that serves one page
// (the open alarms, live, with acknowledgement and muting) to operators and administrators who
// log in with their passwords. It keeps a copy of the open alarms, fed by the engine through
// its inbox, so that a page loads without a trip to the engine; logins, acknowledgements and
// mutes go to the engine through the desk and their answers come back. Nothing of the board
// changes a rule or a setting, and nothing of it but the login form is served before a login.
//
// Routes: GET / (the board, or the login form), GET /login.css, GET /board.css and
// /board.js (logged in), POST /login, POST /logout, GET /events (the live stream: a
// "snapshot" event, then "changes"; "expired" when the session ends), POST /api/ack and
// POST /api/mute. Every POST must come from the board's own origin and every change must
// carry the session's token in X-Korvane-Token.
//
// Constructed and destroyed on one thread (the engine's), which may also call Inbox() and
// LocalPort(); everything else runs on the board's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boardinbox.h"
#include "websessions.h"

namespace boost::asio {
class io_context;
}

namespace korvane {

class TAlarmResult;
class TWebDesk;
class TWebServer;
class TWebStream;
struct TWebRequest;
struct TWebResponse;

class TWebBoard {
 public:
  using TTime = std::chrono::steady_clock::time_point;
  using TRespond = std::function<void(TWebResponse response)>;

  struct TOptions {
    std::string Host = "127.0.0.1";
    uint16_t Port = 0;  // 0: a free port (LocalPort says which)
    std::string CertFile;
    std::string KeyFile;
    std::chrono::seconds SessionLifetime{8 * 3600};
    // The engine's clocks: the sessions' time and the calendar time the page shows ages by.
    std::function<TTime()> Now = std::chrono::steady_clock::now;
    std::function<double()> WallNow;
  };

  // `desk` must outlive the board.
  TWebBoard(TWebDesk& desk, TOptions options);
  ~TWebBoard();  // closes every connection and joins the thread
  TWebBoard(const TWebBoard&) = delete;
  TWebBoard& operator=(const TWebBoard&) = delete;

  // Loads the certificate and key, listens and starts the thread; false with `error` set
  // when it cannot. Asks the desk for the whole table.
  bool Start(std::string& error);
  int LocalPort() const;

  // Where the engine puts alarm changes and mutes; any thread.
  TBoardInbox& Inbox() { return inbox_; }

  // Board thread: answers `request` through `respond` (at once or later); a response that
  // opens a stream is followed by StreamOpened.
  void Handle(const TWebRequest& request, TRespond respond);
  void StreamOpened(const TWebRequest& request, const std::shared_ptr<TWebStream>& stream);
  void StreamClosed(const TWebStream& stream);

 private:
  struct TStream {
    std::weak_ptr<TWebStream> Stream;
    std::string Token;
  };

  // The session of the request's cookie, or null.
  TWebSessions::TSession* Session(const TWebRequest& request);
  bool SameOrigin(const TWebRequest& request) const;
  void Login(const TWebRequest& request, TRespond respond);
  void Logout(const TWebRequest& request, TRespond respond);
  void Acknowledge(const TWebSessions::TSession& session, const TWebRequest& request,
                   TRespond respond);
  void Mute(const TWebSessions::TSession& session, const TWebRequest& request, TRespond respond);
  // Wraps `job` so that calling it on any thread runs it on the board thread (unless the
  // board has gone by then).
  template <class T>
  std::function<void(T)> OnBoardThread(std::function<void(T)> job);
  // The engine's answer to a request as the page's JSON answer.
  std::function<void(const TAlarmResult&)> Answer(TRespond respond);

  // Empties the inbox into the copy of the open alarms and tells every stream.
  void Drain();
  std::string SnapshotEvent() const;
  std::string NowJson() const;
  std::string MutesJson() const;
  void Broadcast(const std::string& event);
  // Once a second: ends the sessions whose time is over (and their streams), and keeps the
  // streams alive.
  void Tick();
  void ArmTick();

  TWebDesk& desk_;
  TOptions options_;
  // Handlers posted to the board thread check this before touching the board.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<boost::asio::io_context> io_;
  TBoardInbox inbox_;
  TWebSessions sessions_;
  // The open alarms as JSON objects, by ID; and the mutes as a JSON array.
  std::map<int32_t, std::string> open_;
  std::string mutesJson_ = "[]";
  std::vector<TStream> streams_;
  int ticks_ = 0;

  std::unique_ptr<TWebServer> server_;
  std::thread thread_;
};

}  // namespace korvane
