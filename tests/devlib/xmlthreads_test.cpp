// XML threads of velmarapi against simulated devices over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "simfixture.h"
#include "velmarapi.h"

namespace korvane::test {
namespace {

using namespace velmarapi;
using Clock = std::chrono::steady_clock;

class XmlThreadsTest : public TSimFixture {
 protected:
  // Starts from XmlInitParams defaults and sets both user/password pairs to the same values.
  TXmlParams Credentials(const std::string& user, const std::string& password) {
    TXmlParams params;
    XmlInitParams(params);
    params.User1 = params.User2 = user;
    params.Password1 = params.Password2 = password;
    return params;
  }
};

TEST_F(XmlThreadsTest, ValuesOfSeveralDevicesInOneThread) {
  constexpr intptr_t kUser = 4711;
  // XmlOpenMulti opens a thread with no device yet; devices are added below.
  int thread = XmlOpenMulti(kUser);
  ASSERT_GE(thread, 0);
  EXPECT_EQ(XmlPhaseDone(thread, kPhaseOpen), 0) << "open needs no network round trip";
  TXmlRecord record;
  ASSERT_EQ(XmlSetHandlers(thread, record.Handlers()), 0);
  TXmlParams plain;
  XmlInitParams(plain);
  // XmlAddDevice returns the device's index in the thread, counting from 0 in the order of adding.
  EXPECT_EQ(XmlAddDevice(thread, "127.0.0.2", Port(0), plain), 0);
  EXPECT_EQ(XmlAddDevice(thread, "127.0.0.3", Port(1), Credentials("admin", "secret")), 1);
  EXPECT_EQ(XmlAddDevice(thread, "127.0.0.4", Port(2), plain), 2);
  // The values phase is not done before any request.
  EXPECT_EQ(XmlPhaseDone(thread, kPhaseValues), -1);
  ASSERT_EQ(XmlRequestValues(thread), 0);
  ASSERT_TRUE(record.WaitAllDone(1));
  EXPECT_EQ(XmlPhaseDone(thread, kPhaseValues), 0);

  // Copied and sorted because the devices may answer in any order.
  std::vector<int> indexes = record.ValueIndexes;
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(record.HadValues, (std::vector<bool>{true, true, true}));
  for (intptr_t user : record.Users) {
    EXPECT_EQ(user, kUser);
  }

  TValues values;
  TCounts counts;
  ASSERT_EQ(XmlDeviceValues(thread, 0, values, counts), 0);
  EXPECT_EQ(values.ModelCode, "24");
  EXPECT_EQ(values.Name, "Server room");
  EXPECT_EQ(values.Mac, "00:0a:59:00:00:01");
  EXPECT_EQ(counts.Inputs, 2);
  EXPECT_EQ(counts.Outputs, 3);
  EXPECT_EQ(counts.Sensors, 2);
  EXPECT_EQ(values.Inputs[1].Name, "Smoke");
  EXPECT_EQ(values.Inputs[1].Value, "1");
  EXPECT_EQ(values.Inputs[1].State, "1");
  EXPECT_EQ(values.Outputs[1].Name, "Fan");
  EXPECT_EQ(values.Outputs[1].Mode, 1);
  EXPECT_EQ(values.Outputs[1].LocalCondition, "2");
  EXPECT_EQ(values.Sensors[0].Id, "215");
  EXPECT_EQ(values.Sensors[0].Value, "23.5");
  EXPECT_EQ(values.Sensors[0].Unit, "C");
  EXPECT_EQ(values.Sensors[0].State, "0");
  EXPECT_EQ(values.Sensors[0].Min, "10.0");
  EXPECT_EQ(values.Sensors[0].Max, "30.0");
  EXPECT_EQ(values.Sensors[1].Value, "-999.9");
  EXPECT_EQ(values.Sensors[1].State, "3");
  ASSERT_EQ(XmlDeviceValues(thread, 2, values, counts), 0);
  EXPECT_EQ(values.ModelCode, "70");
  EXPECT_EQ(values.Sensors[0].State, "1") << "model 70 reports in-range as 1";

  std::string host, address;
  int port = 0;
  ASSERT_EQ(XmlDeviceInfo(thread, 1, host, address, port), 0);
  EXPECT_EQ(address, "127.0.0.3");
  EXPECT_EQ(port, Port(1));
  // Index 3 is past the three devices added.
  EXPECT_EQ(XmlDeviceValues(thread, 3, values, counts), -1);

  EXPECT_EQ(XmlReleaseValues(thread), 0);
  // After XmlReleaseValues the values of every device are gone.
  EXPECT_EQ(XmlDeviceValues(thread, 0, values, counts), -1);
  EXPECT_EQ(XmlClose(thread), 0);
  // A closed thread answers -1 for every phase, including open.
  EXPECT_EQ(XmlPhaseDone(thread, kPhaseOpen), -1);
}

TEST_F(XmlThreadsTest, SecondRoundSeesChangedValues) {
  TXmlRecord record;
  int thread = OpenPlain("127.0.0.2", Port(0), 1, &record);
  ASSERT_GE(thread, 0);
  ASSERT_EQ(XmlRequestValues(thread), 0);
  // A request while one is running is refused, and XmlLastError then returns 2.
  EXPECT_EQ(XmlRequestValues(thread), -1) << "one request at a time";
  TErrorRecord error;
  EXPECT_EQ(XmlLastError(thread, error), 2);
  ASSERT_TRUE(record.WaitAllDone(1));
  // -4.5 is below the sensor's minimum of 10.0, so the second round shows state "1".
  Sim("sensor 1 215 -4.5");
  ASSERT_EQ(XmlRequestValues(thread), 0);
  ASSERT_EQ(XmlWaitPhase(thread, kPhaseValues, 5), 0);
  ASSERT_TRUE(record.WaitAllDone(2));
  TValues values;
  TCounts counts;
  ASSERT_EQ(XmlValues(thread, values, counts), 0);
  EXPECT_EQ(values.Sensors[0].Value, "-4.5");
  EXPECT_EQ(values.Sensors[0].State, "1");
  XmlClose(thread);
}

TEST_F(XmlThreadsTest, SlowAnswerWithinTheTimeOutArrives) {
  Sim("slow 1 300");  // the read time-out of these tests is 800 ms
  int thread = OpenPlain("127.0.0.2", Port(0), 1);
  ASSERT_EQ(XmlRequestValues(thread), 0);
  auto start = Clock::now();
  ASSERT_EQ(XmlWaitPhase(thread, kPhaseValues, 5), 0);
  // 250 ms rather than 300 leaves room for timer granularity; the bound proves the answer was
  // waited for.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
  XmlClose(thread);
}

TEST_F(XmlThreadsTest, SetupSwitchesOutputAndAnswersWithOutputs) {
  TXmlRecord record;
  int thread = OpenPlain("127.0.0.2", Port(0), 9, &record);
  ASSERT_GE(thread, 0);
  // The document as the relay output action writes it, then one for a locally driven output.
  const char* doc =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><Root><BinaryOutSet><Entry><Idx>1</Idx>"
      "<ID>151</ID><Value>1</Value></Entry></BinaryOutSet></Root>";
  ASSERT_EQ(XmlSendSetup(thread, doc, std::strlen(doc)), 0);
  ASSERT_EQ(XmlWaitPhase(thread, kPhaseSetupAnswered, 5), 0);
  TOutputs outputs;
  // XmlOutputs returns the number of outputs, three for device 1.
  ASSERT_EQ(XmlOutputs(thread, outputs), 3);
  EXPECT_EQ(outputs.Outputs[0].Id, 151);
  EXPECT_EQ(outputs.Outputs[0].Value, "1");
  EXPECT_EQ(outputs.Outputs[0].Mode, 0);
  ASSERT_TRUE(record.WaitSetupAnswered(1));
  EXPECT_TRUE(record.SetupAnsweredWithRecord);

  const char* local =
      "<Root><BinaryOutSet><Entry><ID>152</ID><Value>0</Value></Entry></BinaryOutSet></Root>";
  // Without Idx the entry is found by ID 152, the output that runs in mode 1.
  ASSERT_EQ(XmlSendSetup(thread, local, std::strlen(local)), 0);
  ASSERT_EQ(XmlWaitPhase(thread, kPhaseSetupAnswered, 5), 0);
  ASSERT_EQ(XmlOutputs(thread, outputs), 3);
  EXPECT_EQ(outputs.Outputs[1].Value, "1") << "mode 1 refuses manual switching";
  EXPECT_EQ(outputs.Outputs[1].Mode, 1);

  // Reads the setup back: output 151 still holds the value written above.
  ASSERT_EQ(XmlRequestSetup(thread), 0);
  ASSERT_EQ(XmlWaitPhase(thread, kPhaseSetupRead, 5), 0);
  ASSERT_EQ(XmlOutputs(thread, outputs), 3);
  EXPECT_EQ(outputs.Outputs[0].Value, "1");
  XmlClose(thread);
}

TEST_F(XmlThreadsTest, RefusedSetupIsAnError) {
  TXmlRecord record;
  int thread = OpenPlain("127.0.0.2", Port(0), 9, &record);
  // In the setup test ID 151 sits at Idx 1, so this pair of Idx 2 and ID 151 disagrees.
  const char* doc =
      "<Root><BinaryOutSet><Entry><Idx>2</Idx><ID>151</ID><Value>1</Value></Entry>"
      "</BinaryOutSet></Root>";
  ASSERT_EQ(XmlSendSetup(thread, doc, std::strlen(doc)), 0);
  ASSERT_TRUE(record.WaitSetupAnswered(1));
  EXPECT_FALSE(record.SetupAnsweredWithRecord);
  // After a refused setup the setup-answered phase is not done and XmlOutputs has nothing to give.
  EXPECT_EQ(XmlPhaseDone(thread, kPhaseSetupAnswered), -1);
  TErrorRecord error;
  EXPECT_EQ(XmlLastError(thread, error), 70);
  EXPECT_EQ(error.Code, 400);
  TOutputs outputs;
  EXPECT_EQ(XmlOutputs(thread, outputs), -1);
  EXPECT_EQ(XmlSendSetup(thread, "", 0), -1) << "an empty document is not sent";
  XmlClose(thread);
}

TEST_F(XmlThreadsTest, QueryIsAnsweredWithValues) {
  TXmlRecord record;
  int thread = OpenPlain("127.0.0.4", Port(2), 5, &record);
  const char* query = "<Root><Query><Sensors/></Query></Root>";
  ASSERT_EQ(XmlSendQuery(thread, query, std::strlen(query)), 0);
  ASSERT_TRUE(record.WaitAllDone(1));
  TValues values;
  TCounts counts;
  ASSERT_EQ(XmlValues(thread, values, counts), 0);
  EXPECT_EQ(values.Name, "Cellar");
  EXPECT_NE(record.QueryAnswer.find("<Name>Cellar</Name>"), std::string::npos);
  XmlClose(thread);
}

// A device that cannot be reached or answers badly ends with an error notification in
// bounded time, never a hang.
TEST_F(XmlThreadsTest, BadDevicesEndWithErrorInBoundedTime) {
  struct TCase {
    const char* Name;
    const char* Command;  // simulator command for device 1, or null
    bool ClosedPort;
    int Error;
  } cases[] = {
      {"nothing listens", nullptr, true, 30},
      {"silent device", "answer 1 silent", false, 32},
      {"garbage", "answer 1 garbage", false, 42},
      {"truncated", "answer 1 truncated", false, 40},
      {"huge", "answer 1 huge", false, 41},
      {"broken document", "answer 1 badxml", false, 43},
      {"slower than the read time-out", "slow 1 1500", false, 32},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case first restores normal answers and no delay, so a case does not inherit the
    // previous one's behaviour.
    Sim("answer 1 normal");
    Sim("slow 1 0");
    if (c.Command) {
      Sim(c.Command);
    }
    TXmlParams plain;
    XmlInitParams(plain);
    int port = c.ClosedPort ? ClosedPort() : Port(0);
    int thread = XmlOpen(c.ClosedPort ? "127.0.0.1" : "127.0.0.2", port, plain, 3);
    ASSERT_GE(thread, 0);
    TXmlRecord record;
    XmlSetHandlers(thread, record.Handlers());
    auto start = Clock::now();
    ASSERT_EQ(XmlRequestValues(thread), 0);
    ASSERT_TRUE(record.WaitAllDone(1, 5));
    // Every case ends in under 3 s, even the 1500 ms delay, which exceeds the 800 ms read
    // time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(record.HadValues, std::vector<bool>{false});
    EXPECT_EQ(XmlPhaseDone(thread, kPhaseValues), -1);
    TErrorRecord error;
    EXPECT_EQ(XmlLastError(thread, error), c.Error) << error.Message;
    EXPECT_EQ(error.Message, ErrorText(c.Error));
    // The thread's last error and device 0's error carry the same number.
    EXPECT_EQ(XmlDeviceError(thread, 0, error), c.Error);
    XmlClose(thread);
  }
}

TEST_F(XmlThreadsTest, CredentialsDecideAccess) {
  struct TCase {
    const char* Name;
    const char* User;
    const char* Password;
    bool Refuse;
    int Error;  // 0: values arrive
  } cases[] = {
      {"right pair", "admin", "secret", false, 0},
      {"no credentials", "", "", false, 48},
      {"wrong password", "admin", "wrong", false, 50},
      {"device refuses all", "admin", "secret", true, 50},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // "refuse 2 on" makes device 2 refuse even the right pair; it is switched off again for the
    // other cases.
    Sim(std::string("refuse 2 ") + (c.Refuse ? "on" : "off"));
    TXmlParams params = Credentials(c.User, c.Password);
    int thread = XmlOpen("127.0.0.3", Port(1), params, 3);
    TXmlRecord record;
    XmlSetHandlers(thread, record.Handlers());
    ASSERT_EQ(XmlRequestValues(thread), 0);
    ASSERT_TRUE(record.WaitAllDone(1));
    TErrorRecord error;
    EXPECT_EQ(XmlLastError(thread, error), c.Error);
    EXPECT_EQ(XmlPhaseDone(thread, kPhaseValues), c.Error == 0 ? 0 : -1);
    if (c.Error != 0) {
      // Every refusal carries status 401, whichever error number the library gives.
      EXPECT_EQ(error.Code, 401);
    }
    XmlClose(thread);
  }
}

TEST_F(XmlThreadsTest, OneFailingDeviceDoesNotSpoilTheRound) {
  int thread = XmlOpenMulti(0);
  TXmlRecord record;
  XmlSetHandlers(thread, record.Handlers());
  TXmlParams plain;
  XmlInitParams(plain);
  // Device 0 has nothing listening; device 1 answers normally.
  XmlAddDevice(thread, "127.0.0.1", ClosedPort(), plain);
  XmlAddDevice(thread, "127.0.0.2", Port(0), plain);
  ASSERT_EQ(XmlRequestValues(thread), 0);
  ASSERT_TRUE(record.WaitAllDone(1));
  // The round counts as done although device 0 failed; each device's error is kept apart.
  EXPECT_EQ(XmlPhaseDone(thread, kPhaseValues), 0);
  TValues values;
  TCounts counts;
  EXPECT_EQ(XmlDeviceValues(thread, 0, values, counts), -1);
  EXPECT_EQ(XmlDeviceValues(thread, 1, values, counts), 0);
  TErrorRecord error;
  EXPECT_EQ(XmlDeviceError(thread, 0, error), 30);
  EXPECT_EQ(XmlDeviceError(thread, 1, error), 0);
  XmlClose(thread);
}

TEST_F(XmlThreadsTest, TableOfHundredThreads) {
  std::vector<int> ids;
  // Thread IDs are handed out from 0 upward, so ID i equals the loop index while the table fills.
  for (int i = 0; i < kXmlThreadCount; ++i) {
    int id = XmlOpenMulti(i);
    ASSERT_EQ(id, i);
    ids.push_back(id);
  }
  // A full table refuses both XmlOpenMulti and XmlOpen.
  EXPECT_EQ(XmlOpenMulti(100), -1);
  TXmlParams plain;
  XmlInitParams(plain);
  EXPECT_EQ(XmlOpen("127.0.0.2", Port(0), plain, 100), -1);
  ASSERT_EQ(XmlClose(42), 0);
  EXPECT_EQ(XmlClose(42), -1);
  // The slot freed by closing 42 is the only free one, so the next open reuses it.
  EXPECT_EQ(XmlOpenMulti(101), 42);
  for (int id : ids) {
    XmlClose(id);
  }
}

TEST_F(XmlThreadsTest, StartupsAreCountedAndShutdownClosesThreads) {
  // Startups are counted: this makes two, so the first shutdown below leaves the library running.
  ASSERT_EQ(XmlStartup(), 0);  // the fixture holds one start already
  int thread = XmlOpenMulti(0);
  ASSERT_GE(thread, 0);
  ASSERT_EQ(XmlShutdown(), 0);
  EXPECT_EQ(XmlPhaseDone(thread, kPhaseOpen), 0) << "one start is still held";
  ASSERT_EQ(XmlShutdown(), 0);
  // The last shutdown closes open threads, so thread 0 no longer answers.
  EXPECT_EQ(XmlPhaseDone(thread, kPhaseOpen), -1);
  EXPECT_EQ(XmlOpenMulti(0), -1) << "not started";
  EXPECT_EQ(XmlShutdown(), -1);
  // Started again so the fixture's TearDown has a start to release; ID 0 is free again.
  ASSERT_EQ(XmlStartup(), 0);  // for the fixture's shut-down
  EXPECT_EQ(XmlOpenMulti(0), 0);
}

TEST_F(XmlThreadsTest, InvalidAddressesDoNotOpen) {
  TXmlParams plain;
  XmlInitParams(plain);
  EXPECT_EQ(XmlOpen("-", 80, plain, 0), -1);
  EXPECT_EQ(XmlOpen("", 80, plain, 0), -1);
  // Port 0 is refused as well as malformed addresses.
  EXPECT_EQ(XmlOpen("127.0.0.2", 0, plain, 0), -1);
  EXPECT_EQ(XmlOpen("a b", 80, plain, 0), -1);
  EXPECT_EQ(XmlRequestValues(77), -1) << "thread not open";
  // ID 0 is handed out, so none of the failed opens used a slot.
  EXPECT_EQ(XmlOpenMulti(0), 0) << "the failed opens left no thread behind";
  XmlClose(0);
}

TEST_F(XmlThreadsTest, HostNamesAreResolved) {
  TXmlRecord record;
  int thread = OpenPlain("localhost", ClosedPort(), 3, &record);  // from /etc/hosts
  ASSERT_GE(thread, 0);
  ASSERT_EQ(XmlRequestValues(thread), 0);
  ASSERT_TRUE(record.WaitAllDone(1));
  TErrorRecord error;
  // Error 30, as for any closed port, shows the name resolved to an address first.
  EXPECT_EQ(XmlLastError(thread, error), 30) << "resolved, then refused";
  std::string host, address;
  int port = 0;
  ASSERT_EQ(XmlDeviceInfo(thread, 0, host, address, port), 0);
  // The host stays as given; the resolved address is kept beside it.
  EXPECT_EQ(host, "localhost");
  EXPECT_EQ(address, "127.0.0.1");
  XmlClose(thread);
}

TEST_F(XmlThreadsTest, CloseEndsARunningRequestAndItsNotifications) {
  Sim("answer 1 silent");
  TXmlRecord record;
  int thread = OpenPlain("127.0.0.2", Port(0), 3, &record);
  ASSERT_EQ(XmlRequestValues(thread), 0);
  auto start = Clock::now();
  ASSERT_EQ(XmlClose(thread), 0);
  // Close must not wait for the silent device's answer or time-out.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(record.WaitAllDone(1, 2)) << "no notification after close";
}

TEST_F(XmlThreadsTest, WaitPhaseTimesOut) {
  Sim("answer 1 silent");
  int thread = OpenPlain("127.0.0.2", Port(0), 3);
  // A zero-second wait returns at once when the phase is already done.
  EXPECT_EQ(XmlWaitPhase(thread, kPhaseOpen, 0), 0);
  ASSERT_EQ(XmlRequestValues(thread), 0);
  auto start = Clock::now();
  // The silent device never answers, so a 1 s wait returns -1 within 2 s.
  EXPECT_EQ(XmlWaitPhase(thread, kPhaseValues, 1), -1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  XmlClose(thread);
}

}  // namespace
}  // namespace korvane::test
