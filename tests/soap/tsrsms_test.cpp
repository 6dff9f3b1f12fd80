/*
 * Tests the SOAP SMS client against two kinds of peer. RawHttpPeer is a bare socket that records
 * the request bytes and answers with a canned HTTP reply or stays silent. FakeDevice is a server
 * built on the generated TTsrSoapService that records what QueueAdd received. Each peer serves a
 * single connection on its own thread, and the test reads what it recorded only after that thread
 * is done. The tests cover endpoint formatting, the QueueAdd request body and the parsed answer,
 * bounded failure against a closed or silent port, and StartSoapSms reporting through its
 * callback.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "loopbacksocket.h"
#include "soapTTsrSoapService.h"
#include "tsrsms.h"

namespace korvane {
namespace {

// A loopback socket that accepts one connection, keeps the request and answers with
// `reply` (or, when `reply` is empty, says nothing until the test ends).
class RawHttpPeer {
 public:
  // The serving thread starts only after listen succeeds, so a client connecting right after
  // construction is queued rather than refused.
  explicit RawHttpPeer(std::string reply) : reply_(std::move(reply)) {
    EXPECT_NE(listen_.Port(), 0);
    EXPECT_EQ(::listen(listen_.Fd(), 4), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting down the listener makes a pending accept fail, so the join returns even if no client
  // ever connected.
  ~RawHttpPeer() {
    ::shutdown(listen_.Fd(), SHUT_RDWR);
    thread_.join();
  }

  int Port() const { return listen_.Port(); }
  // Joining first guarantees that Serve has finished writing request_, so no lock is needed. This
  // blocks until that one connection has been handled. The empty thread left behind gives the
  // destructor something joinable.
  std::string Request() {
    thread_.join();
    thread_ = std::thread([] {});
    return request_;
  }

 private:
  void Serve() {
    const int connection = ::accept4(listen_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      return;
    }
    char chunk[4096];
    // Reading stops at the closing envelope tag, not at end of file, because the client keeps the
    // connection open while it waits for the reply.
    while (request_.find("</SOAP-ENV:Envelope>") == std::string::npos) {
      const ssize_t got = ::read(connection, chunk, sizeof chunk);
      if (got <= 0) {
        break;
      }
      request_.append(chunk, static_cast<size_t>(got));
    }
    if (!reply_.empty()) {
      EXPECT_EQ(::write(connection, reply_.data(), reply_.size()),
                static_cast<ssize_t>(reply_.size()));
    } else {
      // Silent device: hold the connection until the client gives up and closes it.
      while (::read(connection, chunk, sizeof chunk) > 0) {
      }
    }
    ::close(connection);
  }

  std::string reply_;
  testing::LoopbackSocket listen_{SOCK_STREAM | SOCK_CLOEXEC};
  std::thread thread_;
  std::string request_;
};

// Content-Length and Connection: close tell the client where the body ends without it waiting for
// more.
std::string HttpReply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(TsrSmsEndpoint, JoinsAddressPortAndService) {
  EXPECT_EQ(TsrSmsEndpoint("127.0.0.1", 8080, "service.xml"), "http://127.0.0.1:8080/service.xml");
}

TEST(SendSoapSms, SpeaksQueueAddAndReadsTheAnswer) {
  RawHttpPeer device(HttpReply(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:tsr=\"tessaroService.xsd\"><SOAP-ENV:Body><tsr:QueueAddResponse>"
      "<Rslt>5</Rslt><ID>1234</ID></tsr:QueueAddResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>"));
  // The text mixes UTF-8 with the XML specials <, & and >, to check that they are escaped and that
  // the UTF-8 is passed through.
  const TSoapSmsOutcome outcome =
      SendSoapSms(TsrSmsEndpoint("127.0.0.1", device.Port(), "service.xml"), "12345678901234567890",
                  "Čidlo 1: 25 C <&>");
  EXPECT_EQ(outcome.Kind, TSoapSmsOutcome::Sent);
  EXPECT_EQ(outcome.Rslt, 5);
  EXPECT_EQ(outcome.ID, 1234);
  const std::string request = device.Request();
  // The first 22 characters cover the method and path up to the protocol name.
  EXPECT_EQ(request.substr(0, 22), "POST /service.xml HTTP");
  EXPECT_NE(request.find("\r\nSOAPAction: \"\"\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("xmlns:tsr=\"tessaroService.xsd\""), std::string::npos) << request;
  // The whole number and the UTF-8 text go out as they are, without type attributes.
  EXPECT_NE(request.find("<tsr:QueueAdd><Queue>GsmOut</Queue><Gsm><Cmd>SMS</Cmd>"
                         "<Nmr>12345678901234567890</Nmr><Text>Čidlo 1: 25 C &lt;&amp;&gt;"
                         "</Text></Gsm></tsr:QueueAdd>"),
            std::string::npos)
      << request;
}

TEST(SendSoapSms, FailsInBoundedTimeWhenTheDeviceIsAbsentOrSilent) {
  // The peer is destroyed at the end of this block, so nothing listens on closedPort any more; its
  // "x" reply is never sent.
  int closedPort = 0;
  {
    RawHttpPeer gone("x");
    closedPort = gone.Port();
  }
  RawHttpPeer silent("");
  for (const int port : {closedPort, silent.Port()}) {
    const auto start = std::chrono::steady_clock::now();
    const TSoapSmsOutcome outcome = SendSoapSms(TsrSmsEndpoint("127.0.0.1", port, "service.xml"),
                                                "1", "x", std::chrono::seconds(1));
    EXPECT_EQ(outcome.Kind, TSoapSmsOutcome::Failed) << port;
    // A failed send reports Rslt and ID as zero.
    EXPECT_EQ(outcome.Rslt, 0);
    EXPECT_EQ(outcome.ID, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << port;
  }
}

// The device side built from the same header, answering one request per Serve call.
class FakeDevice : public TTsrSoapService {
 public:
  // SOAP_C_UTFSTRING makes gSOAP keep strings as UTF-8. The bind to port 0 lets the kernel choose
  // the port, which Port reads back from the master socket.
  FakeDevice() : TTsrSoapService(SOAP_C_UTFSTRING) {
    EXPECT_TRUE(soap_valid_socket(bind("127.0.0.1", 0, 4)));
  }
  int Port() const { return testing::BoundPort(soap->master); }
  // Accepts and serves at most one request, then frees gSOAP's per-request data, whether or not
  // the accept succeeded.
  void ServeOne() {
    if (soap_valid_socket(accept())) {
      serve();
    }
    destroy();
  }

  int QueueAdd(const std::string& queue, tsr__GsmOutType* gsm,
               tsr__QueueAddResponse& response) override {
    // Records the queue and the Gsm fields joined by "|"; a missing Gsm element leaves only
    // "queue|".
    Seen = queue + "|" + (gsm != nullptr ? gsm->Cmd + "|" + gsm->Nmr + "|" + gsm->Text : "");
    if (Refuse) {
      // Answering with a sender fault must make the client report Failed with zero Rslt and ID.
      return soap_senderfault("queue full", nullptr);
    }
    response.Rslt = 3;
    response.ID = 77;
    return SOAP_OK;
  }

  std::string Seen;
  bool Refuse = false;
};

TEST(StartSoapSms, ReportsFromItsOwnThread) {
  // Each pass uses a fresh device so that the refusing run does not share state with the accepting
  // one.
  for (const bool refuse : {false, true}) {
    FakeDevice device;
    device.Refuse = refuse;
    std::thread server([&device] { device.ServeOne(); });
    std::promise<std::pair<TSoapSmsOutcome, std::thread::id>> reported;
    ASSERT_TRUE(StartSoapSms(TsrSmsEndpoint("127.0.0.1", device.Port(), "service.xml"), "+420",
                             "25 °C", [&reported](const TSoapSmsOutcome& outcome) {
                               reported.set_value({outcome, std::this_thread::get_id()});
                             }));
    auto future = reported.get_future();
    // Bounding the wait turns a callback that never fires into a failure instead of a hung test.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [outcome, thread] = future.get();
    server.join();
    // The callback must have run on a thread other than the test's own.
    EXPECT_NE(thread, std::this_thread::get_id());
    // The degree sign of "25 °C" does not reach the device, which receives "25 C".
    EXPECT_EQ(device.Seen, "GsmOut|SMS|+420|25 C");
    EXPECT_EQ(outcome.Kind, refuse ? TSoapSmsOutcome::Failed : TSoapSmsOutcome::Sent) << refuse;
    EXPECT_EQ(outcome.Rslt, refuse ? 0 : 3);
    EXPECT_EQ(outcome.ID, refuse ? 0 : 77);
  }
}

}  // namespace
}  // namespace korvane
