// The pure parsers: values documents, outputs records, trap datagrams, search datagrams.
#include <gtest/gtest.h>

#include "base64.h"
#include "documentparser.h"
#include "searchmessage.h"
#include "simdevice.h"
#include "trapdecoder.h"
#include "trapencoder.h"

namespace korvane::test {
namespace {

using namespace velmarapi;

// Builds a device with one input, one output and one sensor, and a non-ASCII name that holds XML
// special characters, then checks that the simulator's documents parse back to the same texts.
TEST(ValuesDocumentTest, SimulatorDocumentParses) {
  sim::TSimDeviceConfig config;
  config.Model = 33;
  config.Name = "Žlutý kůň <&>";
  config.Mac = "00:0a:59:00:00:01";
  config.Inputs = {{"In", 1, 0}};
  config.Outputs = {{"Out", 1, 2, 0, "0"}};
  config.Sensors = {{"7", "T", -0.5, "°C", -10.0, 10.0, 0.0}};
  sim::TSimDevice device(config);
  TValues values;
  ASSERT_EQ(ParseValues(device.ValuesDocument(), values), 0);
  EXPECT_EQ(values.ModelCode, "33");
  EXPECT_EQ(values.Name, "Žlutý kůň <&>");
  EXPECT_EQ(values.Inputs[0].State, "0") << "alarm value 0 while the input is 1";
  EXPECT_EQ(values.Outputs[0].Mode, 2);
  EXPECT_EQ(values.Sensors[0].Value, "-0.5");
  EXPECT_EQ(values.Sensors[0].Unit, "°C");
  TOutputs outputs;
  // ParseOutputs returns the number of outputs read, here 1, whereas ParseValues returns 0 on
  // success.
  ASSERT_EQ(ParseOutputs(device.OutputsDocument(), outputs), 1);
  EXPECT_EQ(outputs.Outputs[0].Id, 151);
  EXPECT_EQ(outputs.Outputs[0].Mode, 2);
}

// Each case must return -1 and leave Name and Inputs empty, so a refused document leaves no
// partial result. The cases include 65 input entries and a 256-character name.
TEST(ValuesDocumentTest, BadDocumentsAreRefused) {
  std::string many;
  for (int i = 0; i < 65; ++i) {
    many += "<Entry><Name>x</Name></Entry>";
  }
  const std::string longText(256, 'a');
  struct TCase {
    const char* Name;
    std::string Document;
  } cases[] = {
      {"empty", ""},
      {"not XML", "\x01\x02garbage"},
      {"truncated", "<Root><Device><Model>2"},
      {"wrong root", "<Values><Device/></Values>"},
      {"no device", "<Root><BinaryIn/></Root>"},
      {"65 inputs", "<Root><Device/><BinaryIn>" + many + "</BinaryIn></Root>"},
      {"text too long", "<Root><Device><Name>" + longText + "</Name></Device></Root>"},
      {"trap port not a number",
       "<Root><Device><Global><TrapDest><Entry><Port>x</Port></Entry></TrapDest></Global>"
       "</Device></Root>"},
      {"mode not a number",
       "<Root><Device/><BinaryOut><Entry><Mode>x</Mode></Entry></BinaryOut>"
       "</Root>"},
  };
  for (const TCase& c : cases) {
    TValues values;
    EXPECT_EQ(ParseValues(c.Document, values), -1) << c.Name;
    EXPECT_TRUE(values.Name.empty() && values.Inputs.empty()) << c.Name;
  }
  TValues minimal;
  // A Device element holding only a Model is enough to parse.
  EXPECT_EQ(ParseValues("<Root><Device><Model>2</Model></Device></Root>", minimal), 0);
  TOutputs outputs;
  EXPECT_EQ(ParseOutputs("<Root/>", outputs), -1);
  // An ID with trailing non-digits is refused rather than read as 15.
  EXPECT_EQ(
      ParseOutputs("<Root><BinaryOut><Entry><ID>15x</ID></Entry></BinaryOut></Root>", outputs), -1);
}

// Puts values at their edges. INT32_MIN is written as -2147483647 - 1 because 2147483648 does not
// fit in an int, and the 300-byte string needs a multi-byte BER length.
sim::TTrapPdu SensorPdu(bool v1) {
  sim::TTrapPdu pdu;
  pdu.V1 = v1;
  pdu.UpTime = 0x80000000u;  // needs a leading zero byte as an unsigned BER number
  pdu.Enterprise = {1, 3, 6, 1, 4, 1, 32473, 1, 2};
  pdu.AgentAddress[0] = 127;
  pdu.AgentAddress[3] = 5;
  pdu.Specific = 2;
  pdu.TrapOid = {1, 3, 6, 1, 4, 1, 32473, 1, 2, 0, 2};
  pdu.Varbinds = {{{1, 3, 6, 1, 4, 1, 32473, 1, 1, 7, 0}, true, -2147483647 - 1, ""},
                  {{1, 3, 6, 1, 4, 1, 32473, 1, 1, 6, 0}, false, 0, std::string(300, 's')}};
  return pdu;
}

// Both trap versions must decode, with ValueTenths exactly INT32_MIN and the 300-character name
// intact.
TEST(TrapDecoderTest, DecodesWhatTheSimulatorEncodes) {
  for (bool v1 : {false, true}) {
    auto bytes = sim::EncodeTrap(SensorPdu(v1));
    TDecodedTrap trap;
    ASSERT_EQ(DecodeTrap(bytes.data(), bytes.size(), "127.0.0.1", trap), 0) << v1;
    EXPECT_EQ(trap.Kind, TTrapKind::Sensor);
    EXPECT_EQ(trap.Sensor.ValueTenths, INT32_MIN);
    EXPECT_EQ(trap.Sensor.SensorName, std::string(300, 's'));
    // The agent address a v1 trap claims (127.0.0.5) is not the sender: the source is.
    EXPECT_EQ(trap.Sensor.Ip, "127.0.0.1");
    ASSERT_EQ(DecodeTrap(bytes.data(), bytes.size(), "127.0.0.5", trap), 0) << v1;
    EXPECT_EQ(trap.Sensor.Ip, "127.0.0.5");
  }
}

// Every proper prefix, from 0 bytes up to one byte short, must be refused with -1. For flipped
// bytes the result is not checked; the decoder only has to return.
TEST(TrapDecoderTest, EveryTruncationAndBitFlipIsHandled) {
  auto bytes = sim::EncodeTrap(SensorPdu(false));
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(length));
    TDecodedTrap trap;
    EXPECT_EQ(DecodeTrap(part.data(), part.size(), "127.0.0.1", trap), -1) << length;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto flipped = bytes;
    flipped[i] ^= 0xFF;
    TDecodedTrap trap;
    DecodeTrap(flipped.data(), flipped.size(), "127.0.0.1", trap);  // must not crash
  }
}

TEST(SearchMessageTest, RoundTripAndRefusals) {
  TFoundDevice device;
  device.Name = "Line\nbreak";
  device.Address = "127.0.0.2";
  device.Mac = "00:0a:59:00:00:01";
  device.Port = 8080;
  device.TypeCode = 24;
  TFoundDevice back;
  ASSERT_TRUE(DecodeFound(EncodeFound(device), back));
  // The newline in the name comes back as a space.
  EXPECT_EQ(back.Name, "Line break");
  EXPECT_EQ(back.Port, 8080);
  EXPECT_EQ(back.TypeCode, 24);
  // Refused answers include one with port 0 and no name, one with no ip line, a configuration
  // write, and 2000 bytes of filler.
  EXPECT_FALSE(DecodeFound("VELMAR-FOUND 1\nip=127.0.0.2\nmac=x\nport=0\n", back));
  EXPECT_FALSE(DecodeFound("VELMAR-FOUND 1\nmac=x\nport=80\n", back));
  EXPECT_FALSE(DecodeFound(EncodeConfig(device), back)) << "a write is not an answer";
  EXPECT_FALSE(DecodeFound(std::string(2000, 'x'), back));
  EXPECT_TRUE(IsSearchProbe(EncodeSearchProbe()));
  std::string mac, error;
  bool ok = true;
  // The call returns true because the answer parses; the device's refusal comes back separately,
  // as ok set to false with the error text.
  ASSERT_TRUE(DecodeConfigAnswer(EncodeConfigAnswer("aa", false, "why"), mac, ok, error));
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "why");
}

TEST(Base64Test, KnownValues) {
  EXPECT_EQ(Base64Encode("admin:secret"), "YWUkaM59x0YpbvG0");
  EXPECT_EQ(Base64Encode("a"), "YQ==");
  EXPECT_EQ(Base64Decode("YQ=="), "a");
  EXPECT_EQ(Base64Decode("YWI="), "ab");
  // "YQ=" has a bad length, "Y=Q=" has padding in the middle, and "!!!!" uses characters outside
  // the alphabet, so all three are refused.
  EXPECT_FALSE(Base64Decode("YQ="));
  EXPECT_FALSE(Base64Decode("Y=Q="));
  EXPECT_FALSE(Base64Decode("!!!!"));
}

}  // namespace
}  // namespace korvane::test
