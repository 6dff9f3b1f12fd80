/*
 * Serves the web alarm board from its own io_context thread: the login and board pages, static
 * assets, an event stream, and form POSTs for login, logout, acknowledgement and mute. The engine
 * puts alarm changes into inbox_, whose wake posts Drain to that thread. Drain keeps open_ as the
 * JSON of every open alarm and sends snapshot or changes events to the streams. Requests needing
 * the engine go through desk_, whose answers return to the board thread through OnBoardThread. The
 * shared alive_ flag makes posted work and timer callbacks do nothing once the board is destroyed.
 */
#include "webboard.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "controlprotocol.h"
#include "jsontext.h"
#include "webassets.h"
#include "webdesk.h"
#include "webhttp.h"
#include "webserver.h"

namespace korvane {
namespace {

// The __Host- prefix makes browsers keep the cookie only when it is Secure, has Path=/ and no
// Domain, as the Set-Cookie lines below send it.
constexpr char kCookie[] = "__Host-korvane";
// Live streams hear something at least this often, so that a dead peer is noticed.
constexpr int kKeepAliveTicks = 15;
// How long an acknowledgement (or else until its alarm clears) and a mute may last.
struct TDuration {
  const char* Name;
  double Seconds;
};
// Names accepted in the form's "for" field with their length in seconds; "1d" adds 86400 seconds
// to the wall clock.
constexpr TDuration kAckDurations[] = {{"2h", 7200.0}, {"1d", 86400.0}, {"1w", 7 * 86400.0}};
constexpr TDuration kMuteDurations[] = {
    {"1h", 3600.0}, {"2h", 7200.0}, {"1d", 86400.0}, {"1w", 7 * 86400.0}};

// Decodes form encoding: '+' becomes a space and '%' with two hex digits becomes that byte, so
// "a%2Cb+c" gives "a,b c"; a '%' without two valid hex digits after it is kept as it is, so "50%"
// stays "50%".
std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size()) {
      unsigned value = 0;
      const auto [end, error] =
          std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      if (error == std::errc() && end == text.data() + i + 3) {
        out.push_back(static_cast<char>(value));
        i += 2;
      } else {
        out.push_back(text[i]);
      }
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The value of `name` in an application/x-www-form-urlencoded body, or nullopt.
std::optional<std::string> FormValue(std::string_view body, std::string_view name) {
  // Splits on '&' and decodes each key before comparing, so the first matching pair wins; a key
  // without '=' yields an empty string, so asking "a=1&ids" for "ids" gives "".
  while (!body.empty()) {
    const size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    const size_t equals = pair.find('=');
    if (UrlDecode(pair.substr(0, equals)) == name) {
      return equals == std::string_view::npos ? std::string() : UrlDecode(pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) {
      break;
    }
    body.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// Finds the first "name=value" among ';'-separated cookies, skipping leading spaces, and returns
// an empty string when none matches.
std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const size_t semicolon = header.find(';');
    std::string_view pair = header.substr(0, semicolon);
    while (!pair.empty() && pair.front() == ' ') {
      pair.remove_prefix(1);
    }
    // The '=' must follow the name directly, so a cookie whose name only starts with `name` is not
    // taken.
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    if (semicolon == std::string_view::npos) {
      break;
    }
    header.remove_prefix(semicolon + 1);
  }
  return {};
}

template <size_t N>
std::optional<double> DurationSeconds(const TDuration (&durations)[N], std::string_view name) {
  for (const TDuration& duration : durations) {
    if (name == duration.Name) {
      return duration.Seconds;
    }
  }
  return std::nullopt;
}

TWebResponse Text(int status, std::string text) {
  TWebResponse response;
  response.Status = status;
  response.Body = std::move(text);
  return response;
}

// Every API answer is a JSON object with an "ok" flag and a "text" message.
TWebResponse Json(int status, bool ok, const std::string& text) {
  TWebResponse response;
  response.Status = status;
  response.ContentType = "application/json";
  response.Body = TJsonObject().Bool("ok", ok).Text("text", text).Json();
  return response;
}

TWebResponse Asset(std::string_view body, const char* type) {
  TWebResponse response;
  response.ContentType = type;
  response.Body = std::string(body);
  return response;
}

// A 303 makes the browser follow with a GET, so reloading the result does not send the login form
// again.
TWebResponse SeeOther(const std::string& location) {
  TWebResponse response;
  response.Status = 303;
  response.Headers.emplace_back("Location", location);
  return response;
}

// Replaces every occurrence, resuming the search after the inserted value so a value containing
// the mark is not replaced again.
std::string Replace(std::string text, std::string_view mark, std::string_view value) {
  for (size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

// Text for HTML: the few characters that could end an element or an attribute.
std::string HtmlText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Drops the query string, so "/?refused" routes as "/".
std::string_view Path(std::string_view target) {
  return target.substr(0, target.find('?'));
}

// Every role other than administrator is shown as operator.
const char* RoleName(int32_t role) {
  return role == roAdministrator ? "administrator" : "operator";
}

}  // namespace

TWebBoard::TWebBoard(TWebDesk& desk, TOptions options)
    : desk_(desk),
      options_(std::move(options)),
      io_(std::make_shared<boost::asio::io_context>()),
      inbox_([this, alive = alive_] {
        // Called on the engine's thread, which also destroys the board: io_ is there.
        boost::asio::post(*io_, [this, alive] {
          // alive is a copy of the shared flag, so a Drain posted after the destructor clears it
          // does nothing.
          if (*alive) {
            Drain();
          }
        });
      }),
      sessions_(options_.SessionLifetime) {}

// Stops the loop and joins its thread before the server goes, so no handler runs during teardown;
// alive_ is cleared last for callbacks copied out to the engine.
TWebBoard::~TWebBoard() {
  io_->stop();
  if (thread_.joinable()) {
    thread_.join();
  }
  // The thread has ended: closing the connections here races with nothing.
  server_.reset();
  *alive_ = false;
}

// The server must be listening before the loop thread starts; on failure it is dropped and false
// returned with `error` as the server left it. The first timer is queued before run, and SendWhole
// asks the engine for the whole table, whose arrival through the inbox gives Drain the first
// snapshot.
bool TWebBoard::Start(std::string& error) {
  server_ = std::make_unique<TWebServer>(*io_, *this);
  if (!server_->Start(options_.Host, options_.Port, options_.CertFile, options_.KeyFile, error)) {
    server_.reset();
    return false;
  }
  ArmTick();
  thread_ = std::thread([io = io_] { io->run(); });
  desk_.SendWhole();
  return true;
}

// 0 until Start has succeeded.
int TWebBoard::LocalPort() const {
  return server_ ? server_->LocalPort() : 0;
}

// A new timer each second, kept alive by the capture in its own callback; the chain ends on a wait
// error or once alive_ is false.
void TWebBoard::ArmTick() {
  auto timer = std::make_shared<boost::asio::steady_timer>(*io_, std::chrono::seconds(1));
  timer->async_wait([this, alive = alive_, timer](const boost::system::error_code& error) {
    if (error || !*alive) {
      return;
    }
    Tick();
    ArmTick();
  });
}

// Streams of sessions that just expired get an expired event and lose their token, which keeps
// Broadcast and Drain from sending them anything more; entries whose stream is gone or closed are
// then dropped.
void TWebBoard::Tick() {
  const std::vector<std::string> ended = sessions_.Expire(options_.Now());
  for (auto& entry : streams_) {
    const auto stream = entry.Stream.lock();
    if (stream && std::find(ended.begin(), ended.end(), entry.Token) != ended.end()) {
      stream->Send("event: expired\ndata: {}\n\n");
      entry.Token.clear();  // its session is gone: closed once the event is out
    }
  }
  std::erase_if(streams_, [](const TStream& entry) {
    const auto stream = entry.Stream.lock();
    return !stream || stream->Closed();
  });
  // Ticks come once a second, so a comment line goes out every 15 seconds; event-stream clients
  // ignore lines starting with ':'.
  if (++ticks_ % kKeepAliveTicks == 0) {
    Broadcast(": alive\n\n");
  }
}

// --- Requests ------------------------------------------------------------------------------

TWebSessions::TSession* TWebBoard::Session(const TWebRequest& request) {
  // Looks the session up by the cookie's token at the current time; nullptr means not logged in.
  return sessions_.Use(CookieValue(request.Cookie, kCookie), options_.Now());
}

bool TWebBoard::SameOrigin(const TWebRequest& request) const {
  // Browsers name the origin of every POST; another site's page cannot name ours.
  return !request.Host.empty() && request.Origin == "https://" + request.Host;
}

// GETs skip the origin check: /login.css goes to anyone, "/" gives the login page or the board,
// and other paths need a session. Every POST must pass the origin check; all but /login then need
// a session and a matching CSRF token.
void TWebBoard::Handle(const TWebRequest& request, TRespond respond) {
  const std::string_view path = Path(request.Target);
  if (request.Method == "GET") {
    if (path == "/login.css") {
      return respond(Asset(kLoginCss, "text/css; charset=utf-8"));
    }
    TWebSessions::TSession* session = Session(request);
    if (path == "/") {
      if (session == nullptr) {
        // A refused login redirects to "/?refused"; any target containing that word shows the
        // message.
        const bool refused = request.Target.find("refused") != std::string::npos;
        return respond(
            Asset(Replace(std::string(kLoginHtml), "{{MESSAGE}}", refused ? "Wrong password." : ""),
                  "text/html; charset=utf-8"));
      }
      // The page carries the session's CSRF token, which every POST other than /login must send
      // back for CsrfMatches.
      std::string page = Replace(std::string(kBoardHtml), "{{TOKEN}}", session->Csrf);
      // Role and peer address are escaped because they are placed into the HTML.
      page = Replace(std::move(page), "{{WHO}}",
                     HtmlText(std::string(RoleName(session->Role)) + " " + session->Address));
      return respond(Asset(page, "text/html; charset=utf-8"));
    }
    if (session == nullptr) {
      return respond(Text(401, "Not logged in"));
    }
    if (path == "/board.css") {
      return respond(Asset(kBoardCss, "text/css; charset=utf-8"));
    }
    if (path == "/board.js") {
      return respond(Asset(kBoardJs, "text/javascript; charset=utf-8"));
    }
    if (path == "/events") {
      // Only marks the response as an event stream; what goes on it comes from StreamOpened,
      // Broadcast and Drain.
      TWebResponse stream;
      stream.OpensStream = true;
      return respond(std::move(stream));
    }
    return respond(Text(404, "Not found"));
  }
  if (request.Method != "POST") {
    return respond(Text(405, "Method not allowed"));
  }
  if (!SameOrigin(request)) {
    return respond(Text(403, "Forbidden"));
  }
  // Login comes before the session check because the caller has none yet, but after the origin
  // check.
  if (path == "/login") {
    return Login(request, std::move(respond));
  }
  TWebSessions::TSession* session = Session(request);
  if (session == nullptr) {
    return respond(Json(401, false, "Not logged in"));
  }
  if (!TWebSessions::CsrfMatches(*session, request.Csrf)) {
    return respond(Json(403, false, "Forbidden"));
  }
  if (path == "/logout") {
    return Logout(request, std::move(respond));
  }
  if (path == "/api/ack") {
    return Acknowledge(*session, request, std::move(respond));
  }
  if (path == "/api/mute") {
    return Mute(*session, request, std::move(respond));
  }
  respond(Text(404, "Not found"));
}

template <class T>
std::function<void(T)> TWebBoard::OnBoardThread(std::function<void(T)> job) {
  std::weak_ptr<boost::asio::io_context> weak = io_;
  return [weak, alive = alive_, job = std::move(job)](T value) mutable {
    // The board is destroyed on the thread that calls this, so io_ cannot go meanwhile.
    if (const auto io = weak.lock()) {
      boost::asio::post(*io, [alive, job, value = std::move(value)]() mutable {
        if (*alive) {
          job(std::move(value));
        }
      });
    }
  };
}

void TWebBoard::Login(const TWebRequest& request, TRespond respond) {
  // A missing password field is sent as an empty password.
  std::string password = FormValue(request.Body, "password").value_or("");
  const std::string address = request.PeerAddress;
  std::function<void(int32_t)> loggedIn = [this, address,
                                           respond = std::move(respond)](int32_t role) {
    if (role == roNone) {
      return respond(SeeOther("/?refused"));
    }
    const TWebSessions::TSession& session = sessions_.Create(role, address, options_.Now());
    TWebResponse response = SeeOther("/");
    response.Headers.emplace_back(
        "Set-Cookie", std::string(kCookie) + "=" + session.Token +
                          "; Path=/; Max-Age=" + std::to_string(options_.SessionLifetime.count()) +
                          "; Secure; HttpOnly; SameSite=Strict");
    respond(std::move(response));
  };
  desk_.Login(address, std::move(password), OnBoardThread(std::move(loggedIn)));
}

void TWebBoard::Logout(const TWebRequest& request, TRespond respond) {
  // Removes the session and expires the cookie with Max-Age=0.
  sessions_.Remove(CookieValue(request.Cookie, kCookie));
  TWebResponse response = Json(200, true, "Logged out");
  response.Headers.emplace_back("Set-Cookie", std::string(kCookie) +
                                                  "=; Path=/; Max-Age=0; Secure; HttpOnly; "
                                                  "SameSite=Strict");
  respond(std::move(response));
}

void TWebBoard::Acknowledge(const TWebSessions::TSession& session, const TWebRequest& request,
                            TRespond respond) {
  TAlarmAck ack;
  // "ids" is a comma-separated list of positive numbers: "12,40" gives {12, 40}, while any empty,
  // zero, negative or non-numeric part, as in "12,,40" or "7x", rejects the whole request with
  // 400.
  std::istringstream ids(FormValue(request.Body, "ids").value_or(""));
  for (std::string id; std::getline(ids, id, ',');) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (error != std::errc() || end != id.data() + id.size() || value <= 0) {
      return respond(Json(400, false, "Bad alarm number '" + id + "'"));
    }
    ack.Ids.push_back(value);
  }
  const std::string until = FormValue(request.Body, "for").value_or("");
  // "for" is "clear" or a name from kAckDurations; "2h" sets Until to the wall clock plus 7200
  // seconds.
  if (until == "clear") {
    ack.UntilClear = 1;
  } else if (const auto seconds = DurationSeconds(kAckDurations, until)) {
    ack.UntilClear = 0;
    ack.Until = options_.WallNow() + *seconds;
  } else {
    return respond(Json(400, false, "An acknowledgement lasts 2h, 1d, 1w or until clear"));
  }
  ack.Comment = FormValue(request.Body, "comment").value_or("");
  desk_.Acknowledge(session.Role, session.Address, std::move(ack), Answer(std::move(respond)));
}

void TWebBoard::Mute(const TWebSessions::TSession& session, const TWebRequest& request,
                     TRespond respond) {
  TAlarmMute mute;
  const auto rule = FormValue(request.Body, "rule");
  const auto device = FormValue(request.Body, "device");
  // Exactly one of "rule" and "device" must be present: a rule as a positive number, or a device
  // pattern taken as it stands.
  if (rule && !device) {
    const auto [end, error] =
        std::from_chars(rule->data(), rule->data() + rule->size(), mute.RuleID);
    if (error != std::errc() || end != rule->data() + rule->size() || mute.RuleID <= 0) {
      return respond(Json(400, false, "Bad rule number"));
    }
  } else if (device && !rule) {
    mute.DevicePattern = *device;
  } else {
    return respond(Json(400, false, "A mute names a rule or a device"));
  }
  // Unlike an acknowledgement, a mute always has an end time from kMuteDurations.
  const auto seconds = DurationSeconds(kMuteDurations, FormValue(request.Body, "for").value_or(""));
  if (!seconds) {
    return respond(Json(400, false, "A mute lasts 1h, 2h, 1d or 1w"));
  }
  mute.Until = options_.WallNow() + *seconds;
  mute.Comment = FormValue(request.Body, "comment").value_or("");
  desk_.Mute(session.Role, session.Address, std::move(mute), Answer(std::move(respond)));
}

std::function<void(const TAlarmResult&)> TWebBoard::Answer(TRespond respond) {
  // arDone becomes 200 with ok true; any other code becomes 409 with the result's text.
  std::function<void(TAlarmResult)> answer = [respond = std::move(respond)](TAlarmResult result) {
    respond(Json(result.Code == arDone ? 200 : 409, result.Code == arDone, result.Text));
  };
  return OnBoardThread(std::move(answer));
}

// --- Live streams --------------------------------------------------------------------------

void TWebBoard::StreamOpened(const TWebRequest& request,
                             const std::shared_ptr<TWebStream>& stream) {
  // A stream without a valid session gets only the expired event and is not listed, so nothing
  // else is sent to it.
  TWebSessions::TSession* session = Session(request);
  if (session == nullptr) {
    stream->Send("event: expired\ndata: {}\n\n");
    return;
  }
  // Counted against the session, with the token kept for Tick's expiry check; the stream starts
  // with a full snapshot.
  ++session->Streams;
  streams_.push_back({stream, session->Token});
  stream->Send(SnapshotEvent());
}

void TWebBoard::StreamClosed(const TWebStream& stream) {
  // Finds the entry by the stream's address; nothing happens if it is no longer listed.
  const auto found = std::find_if(streams_.begin(), streams_.end(), [&](const TStream& entry) {
    const auto open = entry.Stream.lock();
    return open.get() == &stream;
  });
  if (found == streams_.end()) {
    return;
  }
  if (TWebSessions::TSession* session = sessions_.Use(found->Token, options_.Now())) {
    --session->Streams;
  }
  streams_.erase(found);
}

std::string TWebBoard::NowJson() const {
  // The wall-clock time as an RFC 3339 JSON string, sent with every snapshot and change.
  return JsonString(Rfc3339(options_.WallNow()));
}

std::string TWebBoard::SnapshotEvent() const {
  // One snapshot event: the time, the mutes' JSON and the stored JSON of every open alarm; the
  // reserve guesses about 600 bytes per alarm.
  std::string event =
      "event: snapshot\ndata: {\"now\":" + NowJson() + ",\"mutes\":" + mutesJson_ + ",\"alarms\":[";
  event.reserve(event.size() + open_.size() * 600);
  bool first = true;
  for (const auto& [id, json] : open_) {
    if (!first) {
      event.push_back(',');
    }
    first = false;
    event += json;
  }
  event += "]}\n\n";
  return event;
}

void TWebBoard::Broadcast(const std::string& event) {
  for (const TStream& entry : streams_) {
    // Skips streams whose token Tick cleared after their session expired.
    if (const auto stream = entry.Stream.lock(); stream && !entry.Token.empty()) {
      stream->Send(event);
    }
  }
}

void TWebBoard::Drain() {
  TBoardInbox::TBatch batch = inbox_.Take();
  // Changes were lost, so the whole table is asked for; its arrival later brings a fresh snapshot.
  if (batch.Overflowed) {
    desk_.SendWhole();
  }
  if (batch.Mutes) {
    // New mutes replace mutesJson_ as a JSON array of each mute's JSON.
    std::string json = "[";
    for (const TAlarmMute& mute : batch.Mutes->Mutes) {
      json += (json.size() > 1 ? "," : "") + mute.Json();
    }
    mutesJson_ = json + "]";
  }
  if (batch.Whole) {
    // A whole table rebuilds open_ from its open alarms, and every stream with a session gets a
    // new snapshot.
    open_.clear();
    for (const TAlarm& alarm : batch.Alarms) {
      if (alarm.IsOpen()) {
        open_.emplace(alarm.ID, alarm.Json());
      }
    }
    for (const TStream& entry : streams_) {
      if (const auto stream = entry.Stream.lock(); stream && !entry.Token.empty()) {
        stream->Send(SnapshotEvent());
      }
    }
    return;
  }
  std::string changed;
  std::string gone;
  // With open_ holding 5 and 9, a batch with 5 still open and 9 closed sends alarms:[JSON of 5]
  // and gone:[9]; a closed alarm that was not in open_ adds nothing.
  for (const TAlarm& alarm : batch.Alarms) {
    if (alarm.IsOpen()) {
      std::string json = alarm.Json();
      changed += (changed.empty() ? "" : ",") + json;
      open_.insert_or_assign(alarm.ID, std::move(json));
    } else if (open_.erase(alarm.ID) > 0) {
      gone += (gone.empty() ? "" : ",") + std::to_string(alarm.ID);
    }
  }
  // Nothing visible changed, so no event goes out.
  if (changed.empty() && gone.empty() && !batch.Mutes) {
    return;
  }
  std::string event = "event: changes\ndata: {\"now\":" + NowJson() + ",\"alarms\":[" + changed +
                      "],\"gone\":[" + gone + "]";
  if (batch.Mutes) {
    event += ",\"mutes\":" + mutesJson_;
  }
  Broadcast(event + "}\n\n");
}

}  // namespace korvane
