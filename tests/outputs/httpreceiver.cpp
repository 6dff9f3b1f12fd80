/*
 * Implements the test webhook receiver. The constructor listens on the loopback socket and starts
 * a thread in Serve, which accepts connections one at a time and hands each to Answer. Answer
 * reads until the headers and Content-Length bytes have arrived, records the request and takes the
 * next scripted status under the mutex, then waits out the delay and replies. The destructor sets
 * stopping_, which every wait checks, so the join returns within about one poll step.
 */
#include "httpreceiver.h"

#include <poll.h>
#include <strings.h>

namespace korvane::testing {
namespace {

// Waits up to `limit` for `fd` to be readable, in steps, so that a stop is noticed.
bool Readable(int fd, const std::atomic<bool>& stopping, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!stopping && std::chrono::steady_clock::now() < deadline) {
    pollfd wanted{fd, POLLIN, 0};
    // Polling in 50 ms slices notices a stop quickly, even under a long limit.
    if (::poll(&wanted, 1, 50) > 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
  // The search starts after the first CRLF, which skips the request line.
  size_t line = Head.find("\r\n");
  while (line != std::string::npos) {
    const size_t start = line + 2;
    const size_t end = Head.find("\r\n", start);
    // Head ends before the blank line, so the last header has no CRLF, and npos takes it to the
    // end.
    const std::string text = Head.substr(start, end == std::string::npos ? end : end - start);
    const size_t colon = text.find(':');
    // Requiring the colon at name.size() matches the whole name only; "Host" does not match a
    // "Hostname:" header.
    if (colon == name.size() && ::strncasecmp(text.c_str(), name.c_str(), colon) == 0) {
      // Leading spaces are skipped; trailing text is kept as it is.
      const size_t value = text.find_first_not_of(' ', colon + 1);
      return value == std::string::npos ? "" : text.substr(value);
    }
    line = end;
  }
  return "";
}

HttpReceiver::HttpReceiver(std::vector<int> statuses, std::chrono::milliseconds delay)
    : delay_(delay), statuses_(statuses.begin(), statuses.end()) {
  ::listen(socket_.Fd(), 16);
  thread_ = std::thread([this] { Serve(); });
}

HttpReceiver::~HttpReceiver() {
  stopping_ = true;
  thread_.join();
}

std::vector<HttpRequest> HttpReceiver::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpReceiver::Serve() {
  while (!stopping_) {
    // An idle wait gives up after one second, so the loop checks stopping_ again.
    if (!Readable(socket_.Fd(), stopping_, std::chrono::seconds(1))) {
      continue;
    }
    const int connection = ::accept(socket_.Fd(), nullptr, nullptr);
    if (connection >= 0) {
      Answer(connection);
      ::close(connection);
    }
  }
}

void HttpReceiver::Answer(int connection) {
  std::string data;
  HttpRequest request;
  size_t headEnd = std::string::npos;
  // wanted stays npos until the head is complete, which keeps the loop reading.
  size_t wanted = std::string::npos;
  char buffer[4096];
  while (data.size() < wanted) {
    if (!Readable(connection, stopping_, std::chrono::seconds(5))) {
      return;
    }
    // A silent, closed or failed connection is dropped without recording a request.
    const ssize_t count = ::read(connection, buffer, sizeof buffer);
    if (count <= 0) {
      return;
    }
    data.append(buffer, static_cast<size_t>(count));
    // The head is looked for only until it is found. With a 100-byte head and Content-Length 20,
    // wanted is 100 + 4 + 20 = 124.
    if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
      request.Head = data.substr(0, headEnd);
      const std::string length = request.Header("Content-Length");
      wanted = headEnd + 4 + (length.empty() ? 0 : std::stoul(length));
    }
  }
  request.Body = data.substr(headEnd + 4);
  int status = 200;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // When the script is used up, or empty, the status stays 200.
    if (!statuses_.empty()) {
      status = statuses_.front();
      statuses_.pop_front();
    }
  }
  const auto until = std::chrono::steady_clock::now() + delay_;
  // The delay is slept in 10 ms steps, so the destructor need not wait it out.
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // An empty body and "Connection: close" match the close that Serve does after Answer returns.
  const std::string answer = "HTTP/1.1 " + std::to_string(status) +
                             " Answer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  (void)::write(connection, answer.data(), answer.size());
}

}  // namespace korvane::testing
