/*
 * Runs TMqttPublisher against a real Mosquitto broker in a scratch folder and checks what arrives:
 * order, the online and offline status, queueing while the broker is down, a bounded queue, login
 * refusal, option checks, TLS and retained messages. Each test builds its options with Options,
 * collects the publisher's log through LogLines and waits with Eventually or a TestSubscriber
 * rather than sleeping. The numbered helpers publish and expect topics and payloads named after
 * their number, so a gap or swap shows up as a mismatch of two lists.
 */
#include "mqttpublisher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "childprocess.h"
#include "loglines.h"
#include "mosquittobroker.h"
#include "scratchfolder.h"
#include "testsubscriber.h"

namespace korvane {
namespace {

using testing::LogLines;
using testing::MosquittoBroker;
using testing::MosquittoOptions;
using testing::ReceivedMessage;
using testing::ScratchFolder;
using testing::TestSubscriber;

TMqttOptions Options(const std::string& url) {
  TMqttOptions options;
  options.Url = url;
  options.TopicPrefix = "site";
  // A one-second ceiling on the reconnect back-off keeps the reconnect after a broker restart
  // within the tests' waits.
  options.ReconnectDelayMaxSeconds = 1;
  return options;
}

// The payloads of the messages under site/events/, in the order they came.
std::vector<std::string> EventPayloads(const std::vector<ReceivedMessage>& messages) {
  std::vector<std::string> payloads;
  for (const ReceivedMessage& message : messages) {
    // Status and alarm topics are left out, so the list holds only the numbered events.
    if (message.Topic.starts_with("site/events/")) {
      payloads.push_back(message.Payload);
    }
  }
  return payloads;
}

std::vector<std::string> Numbered(int first, int last) {
  std::vector<std::string> texts;
  for (int i = first; i <= last; ++i) {
    texts.push_back(std::to_string(i));
  }
  return texts;
}

void PublishNumbered(TMqttPublisher& publisher, int first, int last) {
  for (int i = first; i <= last; ++i) {
    publisher.Publish("site/events/box/s" + std::to_string(i), std::to_string(i));
  }
}

std::vector<std::string> NumberedTopics(int first, int last) {
  std::vector<std::string> topics;
  for (int i = first; i <= last; ++i) {
    topics.push_back("site/events/box/s" + std::to_string(i));
  }
  return topics;
}

// What the broker received from the publisher under site/events/, in order.
std::vector<std::string> EventTopicsReceived(const MosquittoBroker& broker) {
  std::vector<std::string> topics;
  for (std::string topic : broker.ReceivedTopics()) {
    // The first attempt at a packet may have been cut off with the connection; a packet
    // resent after the reconnect carries the DUP flag, and that is fine as long as it
    // comes once and in its place.
    if (topic.ends_with('*')) {
      topic.pop_back();
    }
    if (topic.starts_with("site/events/")) {
      topics.push_back(topic);
    }
  }
  return topics;
}

bool WaitForEvents(TestSubscriber& subscriber, size_t count) {
  return testing::Eventually([&] { return EventPayloads(subscriber.Messages()).size() >= count; });
}

TEST(MqttPublisher, PublishesInOrderAndSaysOnlineAndOffline) {
  ScratchFolder folder;
  MosquittoBroker broker(folder.Path());
  ASSERT_TRUE(broker.Start());
  TestSubscriber subscriber(broker.Port(), "site/#");
  ASSERT_TRUE(subscriber.WaitSubscribed());
  LogLines log;
  {
    // The publisher lives in this block, so leaving it destroys it and the offline status goes out
    // before the count below is awaited.
    TMqttPublisher publisher(Options(broker.Url()), log.Sink());
    std::string error;
    ASSERT_TRUE(publisher.Start(error)) << error;
    PublishNumbered(publisher, 1, 200);
    ASSERT_TRUE(WaitForEvents(subscriber, 200));
    EXPECT_EQ(EventPayloads(subscriber.Messages()), Numbered(1, 200));
    EXPECT_TRUE(log.WaitFor("MQTT: connected to 127.0.0.1:" + std::to_string(broker.Port())));
  }
  std::vector<std::string> status;
  // 202 is the 200 events plus one online and one offline status message.
  for (const ReceivedMessage& message : subscriber.WaitFor(202)) {
    if (message.Topic == "site/status") {
      status.push_back(message.Payload);
    }
  }
  EXPECT_EQ(status, (std::vector<std::string>{"online", "offline"}));
}

TEST(MqttPublisher, KeepsOrderWhileTheBrokerIsAwayAndCatchesUpAfter) {
  ScratchFolder folder;
  MosquittoBroker broker(folder.Path());
  ASSERT_TRUE(broker.Start());
  LogLines log;
  TMqttPublisher publisher(Options(broker.Url()), log.Sink());
  std::string error;
  ASSERT_TRUE(publisher.Start(error)) << error;
  PublishNumbered(publisher, 1, 10);
  // Waiting for eleven published, one more than the ten events, means the first batch is out
  // before the broker is stopped.
  ASSERT_TRUE(testing::Eventually([&] { return publisher.Stats().Published == 11; }));

  broker.Stop();
  // Publishing starts only after the loss is logged, so the next 490 messages meet a disconnected
  // client and go to the queue.
  ASSERT_TRUE(log.WaitFor("MQTT: lost the connection"));
  PublishNumbered(publisher, 11, 500);
  // All but the one or two the library took as the connection went down.
  EXPECT_GE(publisher.Stats().Queued, 488u);
  ASSERT_TRUE(broker.Start());

  ASSERT_TRUE(testing::Eventually([&] { return EventTopicsReceived(broker).size() >= 500; }));
  // After the restart the broker must have seen all 500 event topics once each and in order, DUP
  // resends counted once.
  EXPECT_EQ(EventTopicsReceived(broker), NumberedTopics(1, 500));
  EXPECT_EQ(publisher.Stats().Dropped, 0u);
}

TEST(MqttPublisher, AFullQueueDropsTheNewestCountsThemAndStaysBounded) {
  ScratchFolder folder;
  MosquittoBroker broker(folder.Path());
  LogLines log;
  TMqttOptions limited = Options(broker.Url());
  // With room for ten and no broker running, the first ten messages are kept and the other ninety
  // are dropped.
  limited.QueueLimit = 10;
  TMqttPublisher publisher(limited, log.Sink());
  std::string error;
  ASSERT_TRUE(publisher.Start(error)) << error;  // the broker is not there yet
  PublishNumbered(publisher, 1, 100);
  EXPECT_EQ(publisher.Stats().Queued, 10u);
  // The drops are reported in one line carrying their count, not a line per message; the count of
  // "dropped" lines at the end checks there is only one.
  ASSERT_TRUE(log.WaitFor("MQTT: 90 messages dropped (queue full)"));
  EXPECT_EQ(publisher.Stats().Dropped, 90u);

  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(testing::Eventually([&] { return publisher.Stats().Published == 11; }))
      << ::testing::PrintToString(log.All());
  // The newest were dropped: the broker gets exactly topics 1 to 10.
  EXPECT_EQ(EventTopicsReceived(broker), NumberedTopics(1, 10));
  EXPECT_EQ(log.Count("dropped"), 1u);
}

TEST(MqttPublisher, ARefusedLoginIsLoggedOnceAndTheRightOneConnects) {
  ScratchFolder folder;
  MosquittoOptions options;
  options.User = "korvane";
  options.Password = "right horse";
  MosquittoBroker broker(folder.Path(), options);
  ASSERT_TRUE(broker.Start());

  LogLines refusedLog;
  TMqttOptions wrong = Options(broker.Url());
  wrong.User = "korvane";
  wrong.Password = "wrong horse";
  // Both publishers run at once against the same broker, so the correct login succeeding rules out
  // a broker that refuses everyone.
  TMqttPublisher refused(wrong, refusedLog.Sink());
  std::string error;
  ASSERT_TRUE(refused.Start(error)) << error;

  LogLines acceptedLog;
  TMqttOptions right = wrong;
  right.Password = "right horse";
  TMqttPublisher accepted(right, acceptedLog.Sink());
  ASSERT_TRUE(accepted.Start(error)) << error;

  ASSERT_TRUE(refusedLog.WaitFor("refused the connection: Connection Refused: not authorised."));
  ASSERT_TRUE(acceptedLog.WaitFor("MQTT: connected"));
  // The refused one keeps trying with back-off, and says so once.
  ASSERT_TRUE(testing::Eventually([&] { return broker.Occurrences("not authorised") >= 3; }));
  EXPECT_FALSE(refused.Stats().Connected);
  EXPECT_EQ(refusedLog.Count("refused"), 1u);
  // The logged refusal never contains the word password.
  EXPECT_EQ(refusedLog.Count("password"), 0u);
}

TEST(MqttPublisher, BadOptionsAreRefusedAtStart) {
  struct Case {
    std::string url;
    std::string caFile;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:1883", "", "must start with mqtt:// or mqtts://"},
      {"mqtt://127.0.0.1:0", "", "port is not a number from 1 to 65535"},
      {"mqtts://127.0.0.1:8883", "/nonexistent/ca.pem", "MqttCaFile /nonexistent/ca.pem"},
  };
  for (const Case& row : cases) {
    LogLines log;
    TMqttOptions options = Options(row.url);
    options.CaFile = row.caFile;
    TMqttPublisher publisher(options, log.Sink());
    std::string error;
    EXPECT_FALSE(publisher.Start(error)) << row.url;
    EXPECT_NE(error.find(row.error), std::string::npos) << row.url << ": " << error;
  }
}

// A CA, and a certificate for 127.0.0.1 that it signed, made with the openssl program.
struct TestCertificates {
  // The three openssl runs are joined with &&, so each runs only if the one before succeeded and
  // Ok is true only when all do: the CA's self-signed certificate and key, the server's key and
  // signing request, then the CA signing that request.
  explicit TestCertificates(const std::string& folder)
      : CaFile(folder + "/ca.pem"),
        CertFile(folder + "/server.pem"),
        KeyFile(folder + "/server.key") {
    const std::string caKey = folder + "/ca.key";
    const std::string request = folder + "/server.csr";
    const std::string extensions = folder + "/san.cnf";
    testing::WriteText(extensions, "subjectAltName=IP:127.0.0.1\n");
    Ok = Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out",
              CaFile, "-days", "2", "-subj", "/CN=Korvane test CA"}) &&
         Run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", KeyFile, "-out",
              request, "-subj", "/CN=127.0.0.1"}) &&
         Run({"openssl", "x509", "-req", "-in", request, "-CA", CaFile, "-CAkey", caKey,
              "-CAcreateserial", "-out", CertFile, "-days", "2", "-extfile", extensions});
  }
  static bool Run(std::vector<std::string> argv) {
    return testing::RunToEnd(std::move(argv)).ExitCode == 0;
  }

  std::string CaFile, CertFile, KeyFile;
  // Stays false if any step fails, and the TLS test stops on it.
  bool Ok = false;
};

TEST(MqttPublisher, PublishesOverTlsToABrokerSignedByTheGivenCa) {
  ScratchFolder folder;
  const TestCertificates certificates(folder.Path());
  ASSERT_TRUE(certificates.Ok);
  MosquittoOptions options;
  options.CaFile = certificates.CaFile;
  options.CertFile = certificates.CertFile;
  options.KeyFile = certificates.KeyFile;
  MosquittoBroker broker(folder.Path(), options);
  ASSERT_TRUE(broker.Start());
  // The subscriber trusts the same CA, so its connection goes over TLS too.
  TestSubscriber subscriber(broker.Port(), "site/events/#", certificates.CaFile);
  ASSERT_TRUE(subscriber.WaitSubscribed());

  LogLines log;
  TMqttOptions trusting = Options(broker.Url());
  trusting.CaFile = certificates.CaFile;
  TMqttPublisher publisher(trusting, log.Sink());
  std::string error;
  ASSERT_TRUE(publisher.Start(error)) << error;
  PublishNumbered(publisher, 1, 3);
  ASSERT_TRUE(WaitForEvents(subscriber, 3));

  // A broker whose certificate the system's CAs did not sign is not trusted.
  LogLines distrustLog;
  TMqttPublisher distrusting(Options(broker.Url()), distrustLog.Sink());
  // Start still succeeds: the failed handshake happens later, on the connection, and shows only in
  // the log and in Connected.
  ASSERT_TRUE(distrusting.Start(error)) << error;
  ASSERT_TRUE(distrustLog.WaitFor("certificate verify failed"));
  EXPECT_FALSE(distrusting.Stats().Connected);
}

TEST(MqttPublisher, AnEmptyRetainedMessageRemovesTheRetainedOne) {
  ScratchFolder folder;
  MosquittoBroker broker(folder.Path());
  ASSERT_TRUE(broker.Start());
  LogLines log;
  {
    TMqttPublisher publisher(Options(broker.Url()), log.Sink());
    std::string error;
    ASSERT_TRUE(publisher.Start(error)) << error;
    // Alarm 7 is set, then removed by the empty retained message on the same topic; alarm 8 stays.
    publisher.Publish("site/alarms/7", "{\"open\":true}", true);
    publisher.Publish("site/alarms/8", "{\"open\":true}", true);
    publisher.Publish("site/alarms/7", "", true);
    publisher.Publish("site/marker", "m", true);
    // One connection's messages are handled in order: the marker comes after the removal.
    TestSubscriber witness(broker.Port(), "site/marker");
    ASSERT_EQ(witness.WaitFor(1).size(), 1u);
  }
  // A subscriber that comes later sees what is open, and only that.
  TestSubscriber late(broker.Port(), "site/#");
  // Three retained messages are expected: alarm 8, the marker and the offline status left when the
  // publisher was destroyed; alarm 7 must be absent.
  const auto messages = late.WaitFor(3);
  std::vector<std::string> retained;
  for (const ReceivedMessage& message : messages) {
    EXPECT_TRUE(message.Retained);
    retained.push_back(message.Topic + "=" + message.Payload);
  }
  // Sorted so the comparison does not depend on the order in which the retained messages arrive.
  std::sort(retained.begin(), retained.end());
  EXPECT_EQ(retained, (std::vector<std::string>{"site/alarms/8={\"open\":true}", "site/marker=m",
                                                "site/status=offline"}));
}

}  // namespace
}  // namespace korvane
