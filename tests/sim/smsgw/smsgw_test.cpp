/*
 * Tests for the SMS gateway program and its spool format. SpoolLine escapes an SMS so it fits on
 * one spool line. SmsGwTest starts the gateway for each test with port 0, reads the chosen port
 * from its first output line, and then sends to it with the sending functions. Each received SMS
 * is printed as an "SMS" line and appended to the spool file.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "gatewaymessage.h"
#include "localsmsgateway.h"
#include "loopbacksocket.h"
#include "scratchfolder.h"
#include "smsgwspool.h"

namespace korvane {
namespace {

using testing::ChildProcess;
using testing::ScratchFolder;

TEST(SpoolLine, KeepsEverySmsOnOneLine) {
  // A backslash is doubled, and CR, LF and tab become backslash escapes. The only real tab is the
  // one between number and text, and the one real newline ends the line.
  EXPECT_EQ(SpoolLine({"+420", "a\\b\r\nc\td"}), "+420\ta\\\\b\\r\\nc\\td\n");
}

// The stand-in gateway as a real process on a loopback port of its own choosing.
class SmsGwTest : public ::testing::Test {
 protected:
  // The first line printed is a fixed prefix followed by the port the gateway chose. ASSERT here
  // stops the test before port_ is used.
  void SetUp() override {
    std::string line;
    ASSERT_TRUE(gateway_.ReadLine(line));
    const std::string prefix = "listening on 127.0.0.1:";
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    port_ = std::stoi(line.substr(prefix.size()));
  }

  ScratchFolder folder_;
  // folder_ is declared first, so it exists when its spool path is passed to the gateway.
  ChildProcess gateway_{{KORVANE_SMSGW, "--port", "0", "--spool", folder_.File("spool")}};
  int port_ = 0;
};

TEST_F(SmsGwTest, ReceivesEveryPartOfALongSms) {
  std::ostringstream out;
  const std::string text = "Sensor 1: 25 °C\n" + std::string(150, 'x');
  // The 20-digit number arrives cut to its first 16 digits. The degree sign is dropped, the
  // newline is sent escaped, and the 150 x characters are split 134 and 16 over two numbered
  // parts.
  ASSERT_EQ(SendLocalSms("127.0.0.1", port_, "12345678901234567890", text, out), 0);
  std::string first;
  std::string second;
  ASSERT_TRUE(gateway_.ReadLine(first));
  ASSERT_TRUE(gateway_.ReadLine(second));
  EXPECT_EQ(first, "SMS 1234567890123456\t[1/2] Sensor 1: 25 C\\n" + std::string(134, 'x'));
  EXPECT_EQ(second, "SMS 1234567890123456\t[2/2] " + std::string(16, 'x'));
  // The spool holds each printed line without its "SMS " prefix, one line per part.
  EXPECT_EQ(testing::ReadText(folder_.File("spool")),
            first.substr(4) + "\n" + second.substr(4) + "\n");
}

TEST_F(SmsGwTest, DropsAMessageWithAnImpossibleLengthAndKeepsServing) {
  const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = testing::LoopbackAddress(port_);
  ASSERT_EQ(::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The text is 4097 bytes long, and the gateway must drop it. The connection is closed right
  // after the write.
  const std::string tooLong = EncodeGatewayMessage("1", std::string(4097, 'a'));
  ASSERT_EQ(::write(raw, tooLong.data(), tooLong.size()), static_cast<ssize_t>(tooLong.size()));
  ::close(raw);

  std::ostringstream out;
  ASSERT_EQ(SendToSmsGateway("127.0.0.1", port_, "2", "after", out), 0);
  std::string line;
  // The next printed line is the later SMS, so nothing was printed for the dropped one, and the
  // gateway still accepts new connections.
  ASSERT_TRUE(gateway_.ReadLine(line));
  EXPECT_EQ(line, "SMS 2\tafter");
}

}  // namespace
}  // namespace korvane
