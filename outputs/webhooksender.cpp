/*
 * Delivers JSON documents to one HTTP endpoint by POST from a single worker thread. Post only
 * queues. Work pops each document and sends it, pausing with doubling delays between attempts up
 * to a set number of attempts. Deliveries, give-ups and queue drops are counted in atomics that
 * Stats reads from any thread. The atomic stopping_ flag, set by the destructor, ends the worker
 * loop, cuts back-off sleeps short and, through curl's progress callback, aborts a transfer in
 * progress.
 */
#include "webhooksender.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <utility>

#include "webhooksignature.h"

namespace korvane {
namespace {

constexpr auto kReportPeriod = std::chrono::seconds(1);
// Step of the back-off sleep, so a stop waits at most about this long.
constexpr auto kPollPeriod = std::chrono::milliseconds(50);

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The response body is thrown away; returning less than size * count would make curl abort the
// transfer.
size_t DiscardBody(char* /*data*/, size_t size, size_t count, void* /*self*/) {
  return size * count;
}

// A non-zero return makes curl abort the transfer with an error. Send reports that as Retry, but
// Work checks stopping_ and leaves without counting a failure.
int AbortWhenStopping(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

}  // namespace

TWebhookSender::TWebhookSender(TWebhookOptions options, TLog log)
    : options_(std::move(options)),
      log_(std::move(log)),
      shownUrl_(Shown(options_.Url)),
      queue_(options_.QueueLimit) {}

TWebhookSender::~TWebhookSender() {
  // Set before the queue is closed, so the worker leaves its loop once it returns from the queue.
  stopping_ = true;
  queue_.Close();
  if (worker_.joinable()) {
    worker_.join();
  }
}

std::string TWebhookSender::Shown(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) {
    return url;
  }
  const size_t hostStart = scheme + 3;
  const size_t pathStart = url.find_first_of("/?#", hostStart);
  const size_t at = url.rfind('@', pathStart == std::string::npos ? url.size() : pathStart);
  if (at == std::string::npos || at < hostStart) {
    return url;
  }
  return url.substr(0, hostStart) + url.substr(at + 1);
}

bool TWebhookSender::Start(std::string& error) {
  if (!options_.Url.starts_with("http://") && !options_.Url.starts_with("https://")) {
    error = "webhook URL " + shownUrl_ + " is not http:// or https://";
    return false;
  }
  InitCurlOnce();
  worker_ = std::thread([this] { Work(); });
  return true;
}

void TWebhookSender::Post(std::string body) {
  queue_.Push(std::move(body));
}

TWebhookSender::TStats TWebhookSender::Stats() const {
  return TStats{delivered_.load(), failed_.load(), dropped_.load()};
}

void TWebhookSender::ReportDrops() {
  const uint64_t dropped = queue_.TakeDropped();
  if (dropped != 0) {
    dropped_ += dropped;
    log_("Webhook " + shownUrl_ + ": " + std::to_string(dropped) +
         " documents dropped (queue full)");
  }
}

TWebhookSender::TOutcome TWebhookSender::Send(const std::string& body, std::string& failure) {
  // A fresh handle for each attempt, freed by unique_ptr on every return.
  std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
  if (!curl) {
    failure = "no HTTP client";
    return TOutcome::Retry;
  }
  std::unique_ptr<curl_slist, TSlistDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  if (!options_.Secret.empty()) {
    // The signature is computed over exactly the bytes sent as the body.
    const std::string signature =
        std::string(kWebhookSignatureHeader) + ": " + WebhookSignature(options_.Secret, body);
    curl_slist* grown = curl_slist_append(headers.get(), signature.c_str());
    if (grown != nullptr) {
      (void)headers.release();
      headers.reset(grown);
    }
  }
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, options_.Url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 3xx answer ends up Refused.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which multi-threaded programs require.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Korvane");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.Timeout.count()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardBody);
  // Progress reporting must be on for the transfer-info callback to be called.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &AbortWhenStopping);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stopping_);

  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    failure = curl_easy_strerror(result);
    return TOutcome::Retry;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 200 && status < 300) {
    return TOutcome::Delivered;
  }
  failure = "HTTP " + std::to_string(status);
  // Only 5xx, 408 and 429 are retried. Any other non-2xx answer, such as 400 or 404, gives up the
  // document after one attempt.
  const bool worthRetrying = status >= 500 || status == 408 || status == 429;
  return worthRetrying ? TOutcome::Retry : TOutcome::Refused;
}

void TWebhookSender::Work() {
  auto nextReport = std::chrono::steady_clock::now() + kReportPeriod;
  // Whether the last outcome was a failure. "retrying" is therefore logged once at the start of a
  // failing streak, and "delivering again" at its end.
  bool failing = false;
  // Sleeps in short steps so that a stop is never held up by a back-off.
  const auto pause = [this](std::chrono::milliseconds delay) {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(kPollPeriod);
    }
  };
  while (!stopping_) {
    if (std::chrono::steady_clock::now() >= nextReport) {
      ReportDrops();
      nextReport = std::chrono::steady_clock::now() + kReportPeriod;
    }
    // The wait ends at the next report time, so drops are reported on schedule even while idle.
    std::optional<std::string> body = queue_.PopUntil(nextReport);
    if (!body) {
      continue;
    }
    // The delay restarts for each document. A first delay of 1 s and a longest delay of 8 s give
    // pauses of 1, 2, 4, 8, 8 s.
    auto delay = options_.FirstRetryDelay;
    for (int attempt = 1; !stopping_; ++attempt) {
      std::string failure;
      const TOutcome outcome = Send(*body, failure);
      if (outcome == TOutcome::Delivered) {
        ++delivered_;
        if (std::exchange(failing, false)) {
          log_("Webhook " + shownUrl_ + ": delivering again");
        }
        break;
      }
      // A transfer cut off by the stop is not counted as failed; the document goes away with the
      // sender.
      if (stopping_) {
        break;
      }
      // With Attempts of 3, a retried document is sent three times with two pauses, then given up.
      if (outcome == TOutcome::Refused || attempt >= options_.Attempts) {
        ++failed_;
        failing = true;
        log_("Webhook " + shownUrl_ + ": gave up a document after " + std::to_string(attempt) +
             (attempt == 1 ? " attempt (" : " attempts (") + failure + ")");
        break;
      }
      if (!std::exchange(failing, true)) {
        log_("Webhook " + shownUrl_ + ": POST failed (" + failure + "), retrying");
      }
      pause(delay);
      delay = std::min(delay * 2, options_.LongestRetryDelay);
    }
  }
  // Drops counted since the last report are still added and logged before the worker ends.
  ReportDrops();
}

}  // namespace korvane
