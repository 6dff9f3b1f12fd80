// Byte layout of every record class, checked against layouts written down item by item.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alertcondition.h"
#include "devcondition.h"
#include "devlist.h"
#include "devwdcondition.h"
#include "emailaction.h"
#include "execdata.h"
#include "global.h"
#include "guirunaction.h"
#include "itembytes.h"
#include "localsmsaction.h"
#include "noneaction.h"
#include "outaction.h"
#include "rule.h"
#include "ruledata.h"
#include "runaction.h"
#include "shutdownaction.h"
#include "soapsmsaction.h"
#include "soundaction.h"
#include "syscondition.h"
#include "testdata.h"
#include "testrespdata.h"
#include "valuedata.h"
#include "valwdcondition.h"

namespace korvane {
namespace {

using testing::ItemBytes;

// name labels each failure message, since every test loops over all cases.
struct RecordCase {
  const char* name;
  // A record with every field set to a value that differs from its neighbours.
  std::function<std::unique_ptr<TPersist>()> filled;
  // A fresh record of the same class to read into.
  std::function<std::unique_ptr<TPersist>()> fresh;
  // Its items; OlderEnd marks where records of older programs end.
  ItemBytes expected;
};

template <typename T>
std::function<std::unique_ptr<TPersist>()> Fresh() {
  // Picks the constructor by trait, trying TRule* before TRuleOwner*. The null pointer is cast to
  // that exact type so the call names the constructor the trait found.
  if constexpr (std::is_constructible_v<T, TRule*>) {
    return [] { return std::make_unique<T>(static_cast<TRule*>(nullptr)); };
  } else if constexpr (std::is_constructible_v<T, TRuleOwner*>) {
    return [] { return std::make_unique<T>(static_cast<TRuleOwner*>(nullptr)); };
  } else {
    return [] { return std::make_unique<T>(); };
  }
}

// The values all differ, so a field written in the wrong slot changes the bytes. Only the first
// device gets a SrcStatus; the second keeps an empty one.
void FillPoll(TPollCondition& c) {
  c.Period = 3;
  c.DelayValue = 4;
  c.DelayUnit = 1;
  c.Periodical = 1;
  c.DevList.AddItem("127.10.0.5", 81, 1).SrcStatus = "sensor";
  c.DevList.AddItem("127.10.0.6", 82, 0);
  c.Edge = 2;
  c.RefActiv = 5;
}

ItemBytes PollItems(int code) {
  ItemBytes list;
  // A count of 2, then each device's address, port and SrcStatus. The third AddItem argument does
  // not appear in the bytes.
  list.H(17).I(2).H(16).S("127.10.0.5").I(81).S("sensor").H(16).S("127.10.0.6").I(82).S("");
  ItemBytes b;
  // The code appears twice, then Period 3, DelayValue 4, DelayUnit 1, Periodical 1, the list, Edge
  // 2 and RefActiv 5. Both subclass cases add the code a third time before their own fields.
  b.H(code).H(code).I(3).I(4).I(1).I(1).Append(list).I(2).I(5);
  return b;
}

void FillBase(TCustAction& a) {
  a.PopupEnable = 7;
  a.AlarmPopupMsg = "alarm %IP%";
  a.NormalPopupMsg = "normal";
}

ItemBytes BaseItems(int code) {
  ItemBytes b;
  // The code, PopupEnable 7 and the two popup texts, in that order; every action case starts with
  // these.
  b.H(code).I(7).S("alarm %IP%").S("normal");
  return b;
}

template <typename T>
std::unique_ptr<TPersist> Action(const std::function<void(T&)>& fill) {
  // Built with a null owner, then given the shared base fields, then the class's own.
  auto a = std::make_unique<T>(nullptr);
  FillBase(*a);
  fill(*a);
  return a;
}

template <typename T>
std::unique_ptr<TPersist> SmsAction() {
  // Shared by both SMS classes. An empty Number3 and a text with a non-ASCII character cover empty
  // and multi-byte strings.
  return Action<T>([](T& a) {
    a.Number1 = "+100";
    a.Number2 = "+200";
    a.Number3 = "";
    a.Text = "25 °C";
  });
}

ItemBytes SmsItems(int code) {
  // The code is the only difference between the two SMS layouts.
  return BaseItems(code).H(code).S("+100").S("+200").S("").S("25 °C");
}

std::unique_ptr<TRule> FilledRule() {
  auto rule = std::make_unique<TRule>(nullptr);
  rule->ID = 42;
  // The rule gets a device condition and a sound action, both nested in the rule's bytes after its
  // own fields.
  rule->SetConditionType(ctDevice);
  rule->SetActionType(atSound);
  rule->Name = "Server room";
  // Enabled 0 differs from the 1 a default rule writes, as the TTestData bytes show.
  rule->Enabled = 0;
  static_cast<TDevCondition&>(rule->Condition()).IP = "127.11.1.*";
  auto& sound = static_cast<TSoundAction&>(rule->Action());
  FillBase(sound);
  sound.Sound = "/usr/share/sounds/alarm.wav";
  return rule;
}

ItemBytes RuleItems() {
  ItemBytes b;
  b.H(2).I(42).I(3).I(2).S("Server room").H(5).H(5).S("127.11.1.*");
  // OlderEnd before Enabled marks a length at which a record from an older program stops; the
  // shortened-record test skips that length.
  return b.Append(BaseItems(10).H(10).S("/usr/share/sounds/alarm.wav")).OlderEnd().I(0);  // Enabled
}

std::vector<RecordCase> Cases() {
  // Built anew on each call, so each test works on its own records.
  std::vector<RecordCase> cases;
  cases.push_back(
      {"TAlertCondition",
       [] {
         auto c = std::make_unique<TAlertCondition>(nullptr);
         c->Edge = 1;
         c->RangeValue = 2.5;
         c->Range = 2;
         c->SensName = "temp*";
         c->DevName = "box";
         c->MAC = "00:11";
         c->IP = "127.10.*";
         return std::unique_ptr<TPersist>(std::move(c));
       },
       Fresh<TAlertCondition>(),
       ItemBytes().H(3).H(3).I(1).D(2.5).I(2).S("temp*").S("box").S("00:11").S("127.10.*")});
  cases.push_back({"TDevCondition",
                   [] {
                     auto c = std::make_unique<TDevCondition>(nullptr);
                     c->IP = "127.10.0.*";
                     return std::unique_ptr<TPersist>(std::move(c));
                   },
                   Fresh<TDevCondition>(), ItemBytes().H(5).H(5).S("127.10.0.*")});
  cases.push_back(
      {"TSysCondition", Fresh<TSysCondition>(), Fresh<TSysCondition>(), ItemBytes().H(4)});
  cases.push_back({"TDevWDCondition",
                   [] {
                     auto c = std::make_unique<TDevWDCondition>(nullptr);
                     FillPoll(*c);
                     c->DevError = 0;
                     c->SensError = 1;
                     c->OutOfRange = 2;
                     c->InvokeAll = 3;
                     return std::unique_ptr<TPersist>(std::move(c));
                   },
                   Fresh<TDevWDCondition>(), PollItems(7).H(7).I(0).I(1).I(2).I(3)});
  cases.push_back({"TValWDCondition",
                   [] {
                     auto c = std::make_unique<TValWDCondition>(nullptr);
                     FillPoll(*c);
                     c->SensID = 151;
                     c->Compare = 4;
                     c->Value = -12.25;
                     return std::unique_ptr<TPersist>(std::move(c));
                   },
                   Fresh<TValWDCondition>(), PollItems(6).H(6).I(151).I(4).D(-12.25)});
  // TNoneAction and TShutdownAction differ only in the code passed to BaseItems.
  cases.push_back({"TNoneAction", [] { return Action<TNoneAction>([](TNoneAction&) {}); },
                   Fresh<TNoneAction>(), BaseItems(8)});
  cases.push_back({"TShutdownAction",
                   [] { return Action<TShutdownAction>([](TShutdownAction&) {}); },
                   Fresh<TShutdownAction>(), BaseItems(14)});
  cases.push_back({"TOutAction",
                   [] {
                     return Action<TOutAction>([](TOutAction& a) {
                       // IP keeps the placeholder "%IP%" as written; Port, OutID and OutValue
                       // follow it as integers.
                       a.IP = "%IP%";
                       a.Port = 8080;
                       a.OutID = 152;
                       a.OutValue = 3;
                       a.User = "admin";
                       a.Pass = "secret";
                     });
                   },
                   Fresh<TOutAction>(),
                   BaseItems(9).H(9).S("%IP%").I(8080).I(152).I(3).S("admin").S("secret")});
  cases.push_back({"TSoundAction",
                   [] { return Action<TSoundAction>([](TSoundAction& a) { a.Sound = "a.wav"; }); },
                   Fresh<TSoundAction>(), BaseItems(10).H(10).S("a.wav")});
  cases.push_back({"TRunAction",
                   [] {
                     return Action<TRunAction>([](TRunAction& a) {
                       a.Cmd = "/bin/echo";
                       a.Params = "-n hi";
                     });
                   },
                   Fresh<TRunAction>(), BaseItems(11).H(11).S("/bin/echo").S("-n hi")});
  cases.push_back({"TGuiRunAction",
                   [] {
                     return Action<TGuiRunAction>([](TGuiRunAction& a) {
                       a.Cmd = "xterm";
                       // An empty Params here and a spaced one in TRunAction cover both kinds of
                       // text.
                       a.Params = "";
                     });
                   },
                   Fresh<TGuiRunAction>(), BaseItems(12).H(12).S("xterm").S("")});
  cases.push_back(
      {"TLocalSMSAction", SmsAction<TLocalSMSAction>, Fresh<TLocalSMSAction>(), SmsItems(13)});
  cases.push_back(
      {"TSoapSMSAction", SmsAction<TSoapSMSAction>, Fresh<TSoapSMSAction>(), SmsItems(20)});
  cases.push_back({"TEmailAction",
                   [] {
                     return Action<TEmailAction>([](TEmailAction& a) {
                       a.To = "ops@example.org";
                       // The leading and trailing spaces in Cc and the newline in Body are kept as
                       // written.
                       a.Cc = " cc@example.org ";
                       a.Bcc = "";
                       a.Subj = "%RULENAME%";
                       a.Body = "line 1\nline 2";
                     });
                   },
                   Fresh<TEmailAction>(),
                   BaseItems(15)
                       .H(15)
                       .S("ops@example.org")
                       .S(" cc@example.org ")
                       .S("")
                       .S("%RULENAME%")
                       .S("line 1\nline 2")});
  cases.push_back({"TRule", [] { return std::unique_ptr<TPersist>(FilledRule()); }, Fresh<TRule>(),
                   RuleItems()});
  cases.push_back({"TRuleData",
                   [] {
                     auto e = std::make_unique<TRuleData>(esTrap, ekSensorTrap);
                     e->Time = 45639.5;
                     e->RuleName = "r";
                     e->SensorName = "s";
                     e->DeviceName = "d";
                     e->IP = "127.10.0.9";
                     e->MAC = "m";
                     e->State = "alarm";
                     e->Value = "23.5";
                     e->Unit = "C";
                     e->Message = "msg";
                     // NewOk is filled but absent from the expected bytes, so it is not part of
                     // the layout.
                     e->NewOk.AddItem("not stored", 80, 0);
                     return std::unique_ptr<TPersist>(std::move(e));
                   },
                   [] { return std::make_unique<TRuleData>(9, 9); },
                   ItemBytes()
                       .H(18)
                       .D(45639.5)
                       .I(0)
                       .I(2)
                       .S("r")
                       .S("s")
                       .S("d")
                       .S("127.10.0.9")
                       .S("m")
                       .S("alarm")
                       .S("23.5")
                       .S("C")
                       .S("msg")});
  cases.push_back({"TValueData",
                   [] {
                     auto v = std::make_unique<TValueData>();
                     v->Value = 21.5;
                     v->SensorName = "Temp";
                     v->Unit = "C";
                     // State 1 and AlarmCount 2 are distinct, so swapping them would show.
                     v->State = 1;
                     v->AlarmCount = 2;
                     return std::unique_ptr<TPersist>(std::move(v));
                   },
                   Fresh<TValueData>(), ItemBytes().H(22).D(21.5).S("Temp").S("C").I(1).I(2)});
  cases.push_back({"TExecData", [] { return std::make_unique<TExecData>("xterm", "-e top"); },
                   [] { return std::make_unique<TExecData>("", ""); },
                   ItemBytes().H(19).S("xterm").S("-e top")});
  cases.push_back({"TDevList",
                   [] {
                     auto l = std::make_unique<TDevList>();
                     l->AddItem("a", 80, 1).SrcStatus = "device";
                     return std::unique_ptr<TPersist>(std::move(l));
                   },
                   Fresh<TDevList>(), ItemBytes().H(17).I(1).H(16).S("a").I(80).S("device")});
  cases.push_back({"TTestData",
                   [] {
                     // Only the action type, rule name and event State are set, so the rest of
                     // these bytes pin the defaults of the nested rule, condition, action and
                     // event.
                     auto t = std::make_unique<TTestData>(nullptr);
                     t->TestRule().SetActionType(atRun);
                     t->TestRule().Name = "t";
                     t->TestEvent().State = "alarm";
                     // The nested items reuse the other cases' codes: 2 as in the rule, 3 as in
                     // TAlertCondition, 11 as in TRunAction and 18 as in TRuleData.
                     return std::unique_ptr<TPersist>(std::move(t));
                   },
                   [] { return std::make_unique<TTestData>(nullptr); },
                   ItemBytes()
                       .H(21)
                       .H(2)
                       .I(0)
                       .I(0)
                       .I(3)
                       .S("t")
                       .H(3)
                       .H(3)
                       .I(3)
                       .D(35.0)
                       .I(0)
                       .S("<Enter sensor name>")
                       .S("")
                       .S("")
                       .S("")
                       .H(11)
                       .I(1)
                       .S("")
                       .S("")
                       .H(11)
                       .S("")
                       .S("")
                       .I(1)  // Enabled
                       .H(18)
                       .D(0.0)
                       .I(3)  // the tested rule's ActionType, set when written
                       .I(4)
                       .S("")
                       .S("")
                       .S("")
                       .S("")
                       .S("")
                       .S("alarm")
                       .S("")
                       .S("")
                       .S("")});
  cases.push_back({"TTestRespData",
                   [] {
                     auto r = std::make_unique<TTestRespData>();
                     r->OutputState = 1;
                     // Result -2 checks that a negative integer round-trips.
                     r->Result = -2;
                     return std::unique_ptr<TPersist>(std::move(r));
                   },
                   Fresh<TTestRespData>(), ItemBytes().H(23).I(1).I(-2)});
  cases.push_back({"TGlobal",
                   [] {
                     auto g = std::make_unique<TGlobal>();
                     // SnmpState -1 checks a negative integer, and every port and flag differs
                     // from its neighbours.
                     g->SnmpState = -1;
                     g->RefPingState = 3;
                     g->LogFileEnable = 0;
                     g->SnmpPort = 1162;
                     g->TsrSmsIP = "127.0.0.2";
                     g->TsrSmsPort = 8080;
                     g->TsrSmsService = "svc.xml";
                     g->LocalSmsIP = "127.0.0.3";
                     g->LocalSmsPort = 3626;
                     g->SmtpServer = "mail";
                     g->SmtpPort = 587;
                     g->SmtpFrom = "from@x";
                     g->SmtpAuth = 1;
                     g->SmtpStarttls = 2;
                     g->SmtpUser = "user";
                     g->SmtpPass = "pass";
                     g->RefAddr = "127.0.0.1";
                     g->TrapVersions = "v3";
                     g->TrapCommunity = "c";
                     g->TrapUsers = "box 80007ed904626f7831";
                     g->WebAddress = "127.0.0.1:8443";
                     g->WebCertFile = "board.crt";
                     g->WebKeyFile = "board.key";
                     // Three OlderEnd marks: records of older programs may stop after TrapUsers,
                     // after WebAddress or after WebCertFile.
                     return std::unique_ptr<TPersist>(std::move(g));
                   },
                   Fresh<TGlobal>(),
                   ItemBytes()
                       .H(1)
                       .I(-1)
                       .I(3)
                       .I(0)
                       .I(1162)
                       .S("127.0.0.2")
                       .I(8080)
                       .S("svc.xml")
                       .S("127.0.0.3")
                       .I(3626)
                       .S("mail")
                       .I(587)
                       .S("from@x")
                       .I(1)
                       .I(2)
                       .S("user")
                       .S("pass")
                       .S("127.0.0.1")
                       .S("v3")
                       .S("c")
                       .S("box 80007ed904626f7831")
                       .OlderEnd()
                       .S("127.0.0.1:8443")
                       .OlderEnd()
                       .S("board.crt")
                       .OlderEnd()
                       .S("board.key")});
  return cases;
}

// Defaults to TPersist::kRecordBufferSize; the one-byte-short test passes the exact size instead.
std::vector<uint8_t> Written(const TPersist& record, int capacity = TPersist::kRecordBufferSize) {
  // capacity bytes are allocated, so WriteBinary is never handed less room than it is told it has.
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
  const int n = record.WriteBinary(buffer.data(), capacity);
  // A failed write gives an empty vector, which differs from every expected layout, so the
  // EXPECT_EQ shows the failure.
  if (n < 0) {
    return {};
  }
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

TEST(RecordLayout, EveryRecordWritesItsItemsInOrder) {
  for (const auto& c : Cases()) {
    // The bytes must match the listed items exactly, with nothing before or after.
    EXPECT_EQ(Written(*c.filled()), c.expected.bytes) << c.name;
  }
}

TEST(RecordLayout, EveryRecordReadsBackWhatItWrote) {
  for (const auto& c : Cases()) {
    auto record = c.fresh();
    const auto& bytes = c.expected.bytes;
    // The read must consume the whole buffer, no more and no less, and writing the record again
    // must give the same bytes.
    ASSERT_EQ(record->ReadBinary(bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()))
        << c.name;
    // Comparing the rewrite with the listed items also catches a field the reader skips.
    EXPECT_EQ(Written(*record), bytes) << c.name;
  }
}

TEST(RecordLayout, EveryShortenedRecordIsRejectedWithoutOverread) {
  for (const auto& c : Cases()) {
    const auto& full = c.expected.bytes;
    const auto& olderEnds = c.expected.olderEnds;
    // Every prefix from 0 bytes up to one byte short of the full record must be refused with -1.
    for (size_t n = 0; n < full.size(); ++n) {
      // A record from an older program ends at these lengths and is accepted, so they are not
      // tested as short.
      if (std::find(olderEnds.begin(), olderEnds.end(), n) != olderEnds.end()) {
        continue;
      }
      // An exact-size copy on the heap, so the sanitizer sees any read past the data.
      std::vector<uint8_t> shortened(full.begin(), full.begin() + static_cast<long>(n));
      // A fresh record per length, so nothing read at a longer length carries over.
      auto record = c.fresh();
      ASSERT_EQ(record->ReadBinary(shortened.data(), static_cast<int>(n)), -1)
          << c.name << " read " << n << " of " << full.size() << " bytes";
    }
  }
}

TEST(RecordLayout, WritingFailsWhenTheBufferIsOneByteShort) {
  for (const auto& c : Cases()) {
    const int size = static_cast<int>(c.expected.bytes.size());
    auto record = c.filled();
    // A buffer of exactly the record's size is enough.
    EXPECT_EQ(Written(*record, size), c.expected.bytes) << c.name;
    std::vector<uint8_t> buffer(static_cast<size_t>(size - 1));
    // With one byte less, the whole write fails with -1.
    EXPECT_EQ(record->WriteBinary(buffer.data(), size - 1), -1) << c.name;
  }
}

TEST(RecordLayout, AnotherClassesRecordIsRejected) {
  const auto cases = Cases();
  for (const auto& reader : cases) {
    for (const auto& writer : cases) {
      // Skips only the record's own case. The 22 cases give 462 pairs, including TNoneAction
      // against TShutdownAction and the two SMS actions, whose bytes differ only in the code.
      if (&reader == &writer) {
        continue;
      }
      // A fresh reader per pair, so a partly read record does not affect the next.
      auto record = reader.fresh();
      const auto& bytes = writer.expected.bytes;
      // The reader must refuse the whole record rather than read part of it and return a length.
      const int n = record->ReadBinary(bytes.data(), static_cast<int>(bytes.size()));
      EXPECT_EQ(n, -1) << reader.name << " accepted a " << writer.name << " record";
    }
  }
}

}  // namespace
}  // namespace korvane
