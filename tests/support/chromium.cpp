/*
 * Starts a headless browser with posix_spawn, wiring two pipes to its descriptors 3 and 4, and
 * speaks the DevTools protocol over them as JSON messages each ended by a NUL byte. Call writes
 * one command with a fresh id, then reads messages through ReadMessage until the answer with that
 * id arrives, keeping messages without an id as events; the page methods are built on Call.
 * session_ decides where commands go: "browser" until NewPage attaches to a page, then that page's
 * session id. An empty session_ marks a browser that never answered, and Call then sends nothing.
 * JsonPath picks fields out of the answers.
 */
#include "chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "jsontext.h"

// Passed to posix_spawn so the browser gets the test's own environment.
extern char** environ;

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Parsed with a Boost property tree, where a dotted path walks nested objects. A node without
// children gives its text as stored, so the number 7 comes back as "7". An object or array is
// written back as compact JSON. Text that does not parse gives nullopt, like an absent path.
std::optional<std::string> JsonPath(const std::string& json, const std::string& path) {
  try {
    std::istringstream in(json);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    const auto node = tree.get_child_optional(path);
    if (!node) {
      return std::nullopt;
    }
    if (node->empty()) {
      return node->data();
    }
    std::ostringstream out;
    boost::property_tree::write_json(out, *node, false);
    return out.str();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Chromium::Chromium(const std::string& profileFolder, const std::vector<std::string>& flags) {
  int in[2];
  int out[2];
  // O_CLOEXEC keeps the original pipe ends out of the browser; dup2 gives the copies on 3 and 4 a
  // descriptor without that flag, so only those reach it.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  std::vector<std::string> args = {
      kBinary, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-default-apps", "--disable-extensions", "--disable-domain-reliability",
      "--disable-client-side-phishing-detection", "--disable-breakpad", "--no-pings",
      "--no-default-browser-check", "--password-store=basic", "--use-mock-keychain",
      "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication",
      // No host name resolves: the page's own address is a literal on loopback.
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--remote-debugging-pipe",
      "--user-data-dir=" + profileFolder};
  args.insert(args.end(), flags.begin(), flags.end());
  args.push_back("about:blank");
  // The pointers point into the strings of args, which must stay alive and unchanged until
  // posix_spawn returns; the list ends with a null pointer as exec requires.
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The protocol's pipe: the browser reads commands on 3 and writes answers on 4.
  posix_spawn_file_actions_adddup2(&actions, in[0], 3);
  posix_spawn_file_actions_adddup2(&actions, out[1], 4);
  // The browser's standard streams go to /dev/null, so its logging never reaches the test's
  // output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = ::posix_spawn(&pid_, kBinary, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The browser's own ends were closed just before. Once it exits, no write end is left open, so a
  // read on fromBrowser_ returns end of file. These ends are kept even when the spawn failed; the
  // destructor closes them.
  toBrowser_ = in[1];
  fromBrowser_ = out[0];
  if (spawned != 0) {
    // With pid_ at -1 the destructor neither waits nor kills, and Started() is false.
    pid_ = -1;
    error_ = "cannot start " + std::string(kBinary);
    return;
  }
  // The first command doubles as a handshake. When it gets no answer within 30 seconds, session_
  // is cleared: Started() turns false, every later Call returns nullopt at once, and the
  // destructor skips Browser.close.
  if (!Call("Browser.getVersion", "{}", true, std::chrono::seconds(30))) {
    session_.clear();
  }
}

// Asks the browser to close, then checks for its exit 50 times at 100 ms intervals, about 5
// seconds. After that it sends SIGKILL and waits without a limit, so no zombie is left.
Chromium::~Chromium() {
  if (pid_ > 0) {
    if (!session_.empty()) {
      Call("Browser.close", "{}", true, std::chrono::seconds(5));
    }
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (toBrowser_ >= 0) {
    ::close(toBrowser_);
  }
  if (fromBrowser_ >= 0) {
    ::close(fromBrowser_);
  }
}

// A complete message already in pending_ is returned before any read. pending_ can hold several
// messages or part of one: "{a}\0{b" gives "{a}" and keeps "{b". A poll that times out or fails
// loops back to the deadline check. Under one millisecond left counts as none.
bool Chromium::ReadMessage(std::string& message, Clock::time_point deadline) {
  for (;;) {
    if (const size_t end = pending_.find('\0'); end != std::string::npos) {
      message = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd fd{fromBrowser_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      continue;
    }
    char buffer[65536];
    const ssize_t got = ::read(fromBrowser_, buffer, sizeof buffer);
    // Zero bytes means the browser closed its end or exited.
    if (got <= 0) {
      error_ = "the browser closed its pipe";
      return false;
    }
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

// params must be JSON object text; it is inserted as it is. The write loop resends the rest after
// a partial write. Answers with another id, such as the late answer to an earlier call that timed
// out, are skipped.
std::optional<std::string> Chromium::Call(const std::string& method, const std::string& params,
                                          bool browser, std::chrono::milliseconds limit) {
  if (toBrowser_ < 0 || session_.empty()) {
    return std::nullopt;
  }
  const int id = nextId_++;
  std::string command = "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonString(method) +
                        ",\"params\":" + params;
  // The command goes to the browser itself for browser commands, or while no page is attached;
  // otherwise it carries the page's session id.
  if (!browser && session_ != "browser") {
    command += ",\"sessionId\":" + JsonString(session_);
  }
  command += "}";
  command.push_back('\0');
  for (size_t sent = 0; sent < command.size();) {
    const ssize_t n = ::write(toBrowser_, command.data() + sent, command.size() - sent);
    if (n <= 0) {
      error_ = "cannot write to the browser";
      return std::nullopt;
    }
    sent += static_cast<size_t>(n);
  }
  const auto deadline = Clock::now() + limit;
  std::string message;
  while (ReadMessage(message, deadline)) {
    const auto answerId = JsonPath(message, "id");
    if (!answerId) {
      events_.push_back(message);
      // More than 1000 held events drop the oldest 500, so 1001 become 501.
      if (events_.size() > 1000) {
        events_.erase(events_.begin(), events_.begin() + 500);
      }
      continue;
    }
    // JsonPath gives the id as its digits, which is what to_string produces.
    if (*answerId != std::to_string(id)) {
      continue;
    }
    if (const auto error = JsonPath(message, "error.message")) {
      error_ = method + ": " + *error;
      return std::nullopt;
    }
    // An answer without a "result" counts as success with an empty object.
    return JsonPath(message, "result").value_or("{}");
  }
  error_ = method + ": no answer";
  return std::nullopt;
}

// The previous page and its browser context are disposed first, so its cookies are gone. Then come
// a new context, a page in it, and an attach in flat mode. That attach returns the session id that
// later page commands carry. target_ is cleared first, so after a failure partway the next call
// does not close the page again.
bool Chromium::NewPage(int width, int height, bool mobile) {
  if (!target_.empty()) {
    Call("Target.closeTarget", "{\"targetId\":" + JsonString(target_) + "}", true);
    Call("Target.disposeBrowserContext", "{\"browserContextId\":" + JsonString(context_) + "}",
         true);
  }
  target_.clear();
  session_ = "browser";
  const auto context = Call("Target.createBrowserContext", "{}", true);
  const auto contextId = context ? JsonPath(*context, "browserContextId") : std::nullopt;
  if (!contextId) {
    return false;
  }
  context_ = *contextId;
  const auto target =
      Call("Target.createTarget",
           "{\"url\":\"about:blank\",\"browserContextId\":" + JsonString(context_) + "}", true);
  const auto targetId = target ? JsonPath(*target, "targetId") : std::nullopt;
  if (!targetId) {
    return false;
  }
  target_ = *targetId;
  const auto attached = Call("Target.attachToTarget",
                             "{\"targetId\":" + JsonString(target_) + ",\"flatten\":true}", true);
  const auto sessionId = attached ? JsonPath(*attached, "sessionId") : std::nullopt;
  if (!sessionId) {
    return false;
  }
  session_ = *sessionId;
  // The pages are the test's own, on loopback, with self-signed certificates.
  return Call("Security.setIgnoreCertificateErrors", "{\"ignore\":true}").has_value() &&
         Call("Page.enable", "{}").has_value() && Call("Page.bringToFront", "{}").has_value() &&
         Resize(width, height, mobile);
}

bool Chromium::Resize(int width, int height, bool mobile) {
  // A device scale factor of 1 makes a CSS pixel one pixel of the screenshot.
  return Call("Emulation.setDeviceMetricsOverride",
              "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
                  ",\"deviceScaleFactor\":1,\"mobile\":" + (mobile ? "true" : "false") + "}")
      .has_value();
}

bool Chromium::Navigate(const std::string& url) {
  // Events of the previous page are dropped.
  events_.clear();
  if (!Call("Page.navigate", "{\"url\":" + JsonString(url) + "}")) {
    return false;
  }
  return WaitFor("document.readyState === 'complete'");
}

std::optional<std::string> Chromium::Evaluate(const std::string& expression) {
  // returnByValue puts the value itself into result.value. When that value is undefined, "" is
  // returned.
  const auto result =
      Call("Runtime.evaluate", "{\"expression\":" + JsonString(expression) +
                                   ",\"returnByValue\":true,\"awaitPromise\":true}");
  if (!result) {
    return std::nullopt;
  }
  // Any exceptionDetails means the expression threw, even though the call itself got an answer.
  if (const auto thrown = JsonPath(*result, "exceptionDetails")) {
    error_ = "evaluate threw: " + *thrown;
    return std::nullopt;
  }
  return JsonPath(*result, "result.value").value_or("");
}

bool Chromium::WaitFor(const std::string& expression, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  do {
    // The !!( ) turns any truthy value into the boolean true, which comes back as the text "true".
    // The do-while evaluates at least once, even with a zero limit.
    if (Evaluate("!!(" + expression + ")") == "true") {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  error_ = "still not true: " + expression;
  return false;
}

std::optional<std::string> Chromium::Screenshot() {
  const auto result = Call("Page.captureScreenshot", "{\"format\":\"png\"}");
  const auto data = result ? JsonPath(*result, "data") : std::nullopt;
  if (!data) {
    return std::nullopt;
  }
  // Base64 decodes to fewer bytes than its encoded length, so this buffer is large enough. It is
  // cut to the decoded length afterwards.
  std::string png(data->size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(png.data()), png.size(), data->data(),
                        data->size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  png.resize(length);
  return png;
}

}  // namespace korvane::testing
