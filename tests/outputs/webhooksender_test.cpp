/*
 * Tests the webhook sender against a local HTTP receiver. Each test builds options, usually
 * through FastRetries, and constructs a TWebhookSender with a log sink. It calls Start before
 * Post, then polls Stats until the delivered or failed count settles before checking what the
 * receiver got and what was logged. The signature header is checked against an HMAC-SHA256
 * computed by a separate Python process. Retries are driven by a table of scripted status
 * sequences. A slow receiver shows that the queue limit bounds what is kept and that destroying
 * the sender does not wait for the network.
 */
#include "webhooksender.h"

#include <gtest/gtest.h>

#include "childprocess.h"
#include "httpreceiver.h"
#include "loglines.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::HttpReceiver;
using testing::LogLines;

// Delays of 20 and 40 ms keep the retrying cases well inside the polling window of Eventually.
// Attempts = 3 is what the "after 3 attempts" row of the retry table expects.
TWebhookOptions FastRetries(const std::string& url) {
  TWebhookOptions options;
  options.Url = url;
  options.FirstRetryDelay = 20ms;
  options.LongestRetryDelay = 40ms;
  options.Attempts = 3;
  return options;
}

// The signature as Python's hmac module computes it: a second, independent implementation.
std::string PythonSignature(const std::string& secret, const std::string& body) {
  // The secret and body go in as separate argv entries rather than being spliced into the script,
  // so quotes and braces in the JSON body cannot break the Python source.
  const auto result =
      testing::RunToEnd({"/usr/bin/python3", "-c",
                         "import hmac, hashlib, sys; "
                         "print('sha256=' + hmac.new(sys.argv[1].encode(), sys.argv[2].encode(), "
                         "hashlib.sha256).hexdigest())",
                         secret, body});
  // print adds a trailing newline. Cutting at the first '\n' leaves just "sha256=" and the hex
  // digest, the form the header is compared with.
  return result.Out.substr(0, result.Out.find('\n'));
}

TEST(WebhookSender, PostsTheBodySignedWithTheSecret) {
  HttpReceiver receiver;
  LogLines log;
  TWebhookOptions options = FastRetries(receiver.Url());
  options.Secret = "s3cret";
  const std::string body = R"({"type":"event","value":"41.5"})";
  {
    // The sender lives in its own block, so it is destroyed before the receiver's requests are
    // read, and only after delivery has been observed.
    TWebhookSender sender(options, log.Sink());
    std::string error;
    ASSERT_TRUE(sender.Start(error)) << error;
    sender.Post(body);
    // Post returns before delivery, so polling Stats is the only way to know the request has gone
    // out.
    ASSERT_TRUE(testing::Eventually([&] { return sender.Stats().Delivered == 1; }));
  }
  const auto requests = receiver.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The receiver's URL ends in /hook, so the request line names that path.
  EXPECT_TRUE(requests[0].Head.starts_with("POST /hook HTTP/1.1")) << requests[0].Head;
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Body, body);
  EXPECT_EQ(requests[0].Header("X-Korvane-Signature"), PythonSignature("s3cret", body));
  // A delivery that succeeds on the first try logs nothing at all.
  EXPECT_TRUE(log.All().empty());
}

TEST(WebhookSender, WithoutASecretSendsNoSignature) {
  HttpReceiver receiver;
  LogLines log;
  TWebhookSender sender(FastRetries(receiver.Url()), log.Sink());
  std::string error;
  ASSERT_TRUE(sender.Start(error)) << error;
  sender.Post("{}");
  ASSERT_TRUE(testing::Eventually([&] { return sender.Stats().Delivered == 1; }));
  // A header that was not sent reads back as an empty string, so this checks that no signature
  // header went out.
  EXPECT_EQ(receiver.Requests().at(0).Header("X-Korvane-Signature"), "");
}

TEST(WebhookSender, RetriesWhatMayPassLaterAndGivesUpOnRefusals) {
  struct Case {
    std::vector<int> statuses;
    size_t requests;
    uint64_t delivered;
    uint64_t failed;
    const char* logged;
  };
  // After its scripted statuses the receiver answers with success. So {500, 503} means two retries
  // and success on the third request: 3 requests, 1 delivered. {500, 500, 500} uses all 3 attempts
  // and counts one failure. A 404 is not retried: one request, one failure.
  const std::vector<Case> cases = {
      {{500, 503}, 3, 1, 0, "POST failed (HTTP 500), retrying"},
      {{429}, 2, 1, 0, "POST failed (HTTP 429), retrying"},
      {{500, 500, 500}, 3, 0, 1, "gave up a document after 3 attempts (HTTP 500)"},
      {{404}, 1, 0, 1, "gave up a document after 1 attempt (HTTP 404)"},
  };
  for (const Case& row : cases) {
    HttpReceiver receiver(row.statuses);
    LogLines log;
    TWebhookSender sender(FastRetries(receiver.Url()), log.Sink());
    std::string error;
    ASSERT_TRUE(sender.Start(error)) << error;
    sender.Post("{\"n\":1}");
    // Waiting for Delivered + Failed == 1 covers both outcomes, since a document that was given up
    // is counted as failed, not delivered.
    ASSERT_TRUE(testing::Eventually([&] {
      return sender.Stats().Delivered + sender.Stats().Failed == 1;
    })) << row.statuses[0];
    EXPECT_EQ(receiver.Requests().size(), row.requests) << row.statuses[0];
    EXPECT_EQ(sender.Stats().Delivered, row.delivered) << row.statuses[0];
    EXPECT_EQ(sender.Stats().Failed, row.failed) << row.statuses[0];
    // A count of exactly 1 shows that each message appears once, not once per attempt.
    EXPECT_EQ(log.Count(row.logged), 1u) << row.statuses[0];
  }
}

TEST(WebhookSender, ASlowReceiverFillsOnlyTheQueueAndDoesNotHoldUpTheStop) {
  // No scripted statuses and a 5 s response delay, so the first request hangs inside the receiver
  // while the test goes on.
  HttpReceiver receiver({}, 5s);
  LogLines log;
  TWebhookOptions options = FastRetries(receiver.Url());
  options.QueueLimit = 5;
  auto sender = std::make_unique<TWebhookSender>(options, log.Sink());
  std::string error;
  ASSERT_TRUE(sender->Start(error)) << error;
  sender->Post("first");
  // Once the receiver holds the first request, the worker is busy with it, so every later Post
  // lands in the queue.
  ASSERT_TRUE(testing::Eventually([&] { return receiver.Requests().size() == 1; }));
  for (int i = 0; i < 100; ++i) {
    sender->Post("later");
  }
  ASSERT_TRUE(log.WaitFor("documents dropped (queue full)"));
  // 100 posts against a queue limit of 5: 5 are queued and 95 are dropped.
  EXPECT_EQ(sender->Stats().Dropped, 95u);
  const auto stopStart = std::chrono::steady_clock::now();
  // Destroying the sender must neither wait out the receiver's 5 s delay nor drain the 5 queued
  // documents. The 2 s bound checks both.
  sender.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 2s);
}

TEST(WebhookSender, RefusesOtherSchemesAndHidesCredentials) {
  LogLines log;
  TWebhookOptions options;
  options.Url = "file:///etc/passwd";
  TWebhookSender sender(options, log.Sink());
  std::string error;
  EXPECT_FALSE(sender.Start(error));
  // Start refuses the scheme before any network activity, and the error repeats the URL as given.
  EXPECT_EQ(error, "webhook URL file:///etc/passwd is not http:// or https://");
  // Shown removes the user:password part in front of the host, while the '@' inside the query
  // stays. So only the userinfo of the authority is cut.
  EXPECT_EQ(TWebhookSender::Shown("https://user:pw@hooks.example/x?a@b"),
            "https://hooks.example/x?a@b");
  // An address with a port and no userinfo comes back unchanged.
  EXPECT_EQ(TWebhookSender::Shown("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080/x");
}

}  // namespace
}  // namespace korvane
