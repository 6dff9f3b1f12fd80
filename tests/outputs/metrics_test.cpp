/*
 * Checks the Prometheus text that MetricsText renders and the small HTTP server that serves it.
 * Families() builds fixed families whose rendering is compared byte for byte with the expected
 * exposition and then fed to the promtool program. The server tests start a TMetricsServer on
 * loopback, send raw requests through Exchange on one connection each, and inspect status line and
 * body, then check that unusable listen addresses are refused with a message.
 */
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "childprocess.h"
#include "metricfamily.h"
#include "metricsserver.h"

namespace korvane {
namespace {

using Type = TMetricFamily::TType;

// Four families, one of each shape: a single unlabelled counter, a counter with two labelled
// samples, one whose label values need escaping, and a gauge whose value is zero.
std::vector<TMetricFamily> Families() {
  std::vector<TMetricFamily> families;
  families.push_back(TMetricFamily::Single("korvane_traps_received_total", "Traps received.",
                                           Type::Counter, 1234));
  TMetricFamily refused{
      "korvane_traps_refused_total", "Traps refused, by reason.", Type::Counter, {}};
  refused.Add({{"reason", "wrong digest"}}, 3).Add({{"reason", "version not accepted"}}, 2);
  families.push_back(refused);
  TMetricFamily events{"korvane_rule_events_total", "Events, by rule.", Type::Counter, {}};
  // The name holds a double quote, a backslash and a newline; the expected text has each escaped
  // with a backslash, the newline written as backslash-n.
  events.Add({{"rule", "7"}, {"name", "Server \"room\"\\hot\n"}}, 5);
  // A byte that is not valid UTF-8; the expected text has it replaced by the three-byte UTF-8
  // encoding of the replacement character U+FFFD.
  events.Add({{"rule", "8"}, {"name", "S\xFFud"}}, 1);
  families.push_back(events);
  families.push_back(TMetricFamily::Single("korvane_alarms_open", "Open alarms.", Type::Gauge, 0));
  return families;
}

// promtool's verdict on `text`: its exit code and what it said.
testing::RunResult Promtool(const std::string& text) {
  testing::ChildProcess::Options options;
  options.Input = testing::ChildProcess::Stream::kPipe;
  options.Errors = testing::ChildProcess::Stream::kMerged;
  testing::ChildProcess promtool({"promtool", "check", "metrics"}, options);
  promtool.Write(text);
  // Closing the pipe gives promtool end of input; without it promtool would wait for more and
  // WaitForExit would not return.
  promtool.CloseInput();
  testing::RunResult result;
  result.ExitCode = promtool.WaitForExit();
  result.Out = promtool.Output();
  return result;
}

TEST(Metrics, TextFollowsTheExpositionFormat) {
  const std::string text = MetricsText(Families());
  EXPECT_EQ(text,
            "# HELP korvane_traps_received_total Traps received.\n"
            "# TYPE korvane_traps_received_total counter\n"
            "korvane_traps_received_total 1234\n"
            "# HELP korvane_traps_refused_total Traps refused, by reason.\n"
            "# TYPE korvane_traps_refused_total counter\n"
            "korvane_traps_refused_total{reason=\"wrong digest\"} 3\n"
            "korvane_traps_refused_total{reason=\"version not accepted\"} 2\n"
            "# HELP korvane_rule_events_total Events, by rule.\n"
            "# TYPE korvane_rule_events_total counter\n"
            "korvane_rule_events_total{rule=\"7\",name=\"Server \\\"room\\\"\\\\hot\\n\"} 5\n"
            "korvane_rule_events_total{rule=\"8\",name=\"S\xEF\xBF\xBDud\"} 1\n"
            "# HELP korvane_alarms_open Open alarms.\n"
            "# TYPE korvane_alarms_open gauge\n"
            "korvane_alarms_open 0\n");
  const auto verdict = Promtool(text);
  EXPECT_EQ(verdict.ExitCode, 0) << verdict.Out;
}

// One HTTP exchange with the server on loopback: the whole answer.
std::string Exchange(int port, const std::string& request) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)});
  asio::write(socket, asio::buffer(request));
  std::string answer;
  boost::system::error_code end;
  // Reads until the server closes the connection; the end-of-file error that stops the read lands
  // in `end` instead of throwing, so this relies on the server closing after each answer.
  asio::read(socket, asio::dynamic_buffer(answer), end);
  return answer;
}

TEST(MetricsServer, ServesTheLatestTextOnMetricsAndNothingElse) {
  TMetricsServer server;
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1:0", error)) << error;
  ASSERT_GT(server.LocalPort(), 0);
  // Only the latest text is served: every 200 case below expects the body of the second update.
  server.Update("korvane_up 1\n");
  server.Update("korvane_up 2\n");

  struct Case {
    std::string request;
    std::string statusLine;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "korvane_up 2\n"},
      {"GET /metrics?x=1 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", "korvane_up 2\n"},
      {"HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", ""},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
      {"GET /../etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
      {"POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed",
       ""},
      {"hello\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"GET /metrics HTTP/1.1\r\nX: " + std::string(10000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", ""},
  };
  // Each request gets its own connection; a path other than /metrics, even one climbing with ..,
  // gets 404, POST gets 405, a line that is not a request gets 400, and a 10000-byte header gets
  // 431.
  for (const Case& row : cases) {
    const std::string answer = Exchange(server.LocalPort(), row.request);
    EXPECT_TRUE(answer.starts_with(row.statusLine + "\r\n")) << row.request.substr(0, 30) << answer;
    const size_t bodyStart = answer.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos) << row.request.substr(0, 30);
    // Everything after the blank line is the body; HEAD and the error answers must have none.
    EXPECT_EQ(answer.substr(bodyStart + 4), row.body) << row.request.substr(0, 30);
  }
  EXPECT_NE(Exchange(server.LocalPort(), "GET /metrics HTTP/1.1\r\n\r\n")
                .find("Content-Type: text/plain; version=0.0.4"),
            std::string::npos);
}

TEST(MetricsServer, RefusesAddressesItCannotUse) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"localhost:9464", "is not address:port"},
      {"127.0.0.1:99999", "is not address:port"},
      {"9464x", "is not address:port"},
  };
  // The host must be a numeric address, the port a number up to 65535 and the whole in
  // address:port form; each refusal names the problem in `error`.
  for (const auto& [address, message] : cases) {
    TMetricsServer server;
    std::string error;
    EXPECT_FALSE(server.Start(address, error)) << address;
    EXPECT_NE(error.find(message), std::string::npos) << address << ": " << error;
  }
  // A port alone is loopback.
  TMetricsServer first;
  std::string error;
  ASSERT_TRUE(first.Start("0", error)) << error;
  TMetricsServer second;
  EXPECT_FALSE(second.Start("127.0.0.1:" + std::to_string(first.LocalPort()), error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

}  // namespace
}  // namespace korvane
