// A headless Chromium for page tests and benchmarks, driven over the DevTools protocol on a
// pipe (no port, no driver). It is started so that it reaches nothing but what the test
// names: background services, updates and sync off, every host name unresolvable, and a
// fresh profile. One page at a time, each in a browser context of its own (its own cookies).
// Needs no test framework. One thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

class Chromium {
 public:
  static constexpr const char* kBinary = "/usr/bin/chromium";

  // Starts the browser with a profile in `profileFolder` (which must exist and be empty);
  // `flags` are added to the command line (--ignore-certificate-errors-spki-list=..., say).
  Chromium(const std::string& profileFolder, const std::vector<std::string>& flags = {});
  ~Chromium();  // closes the browser and reaps it
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  bool Started() const { return pid_ > 0 && !session_.empty(); }
  // Why the last call failed.
  const std::string& Error() const { return error_; }

  // A new empty page in a browser context of its own, `width` x `height` CSS pixels (a phone
  // when `mobile`); the previous page and its cookies are gone.
  bool NewPage(int width, int height, bool mobile = false);
  bool Resize(int width, int height, bool mobile);
  // Loads `url` and waits for its load event.
  bool Navigate(const std::string& url);
  // The value of the JavaScript `expression` (a promise is awaited) as text: strings as they
  // are, other values as JSON; nullopt when it throws.
  std::optional<std::string> Evaluate(const std::string& expression);
  // Evaluates `expression` until it is true; false after `limit`.
  bool WaitFor(const std::string& expression,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
  // A PNG of the page as it is shown.
  std::optional<std::string> Screenshot();

 private:
  // Sends a command (to the page's session unless `browser`) and waits for its answer: the
  // answer's "result" object as JSON text, or nullopt.
  std::optional<std::string> Call(const std::string& method, const std::string& params,
                                  bool browser = false,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool ReadMessage(std::string& message, std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  int nextId_ = 1;
  std::string pending_;  // bytes read past the last message
  std::string context_;
  std::string target_;
  std::string session_ = "browser";  // set once the browser answered
  std::vector<std::string> events_;  // events seen while waiting for answers
  std::string error_;
};

// The value at `path` ("result.value") of a JSON object, as text; nullopt when absent.
std::optional<std::string> JsonPath(const std::string& json, const std::string& path);

}  // namespace korvane::testing
