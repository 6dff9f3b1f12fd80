// The service's rules and settings files through the real service: a store that fails is
// answered with an error and undone, so that what clients see is what a restart reads; what
// the service mends in its files at start; the rule limit.
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controlprotocol.h"
#include "global.h"
#include "globalrequest.h"
#include "inifile.h"
#include "records.h"
#include "rule.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "testclient.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> NamedRule(const std::string& name, int32_t id = 0) {
  TRule rule(nullptr);
  rule.ID = id;
  rule.Name = name;
  return Encode(rule);
}

std::string NameOf(const Message& message) {
  int result = -1;
  const TRule rule(nullptr, message.body.data(), static_cast<int>(message.body.size()), result);
  return result > 0 ? rule.Name : "<unreadable>";
}

// The answer to the next request `dataCode` of `client`: "" when it was carried out.
std::string Result(TestClient& client, int32_t dataCode) {
  const auto answer = client.WaitFor(
      [dataCode](const Message& m) { return m.code == dcRequestResult && m.value == dataCode; },
      5s);
  return answer ? answer->Text() : "<no answer>";
}

std::string RulesFile(const std::string& rules) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules>" + rules + "</Rules>";
}

std::string RuleElement(int32_t id, const std::string& name) {
  return "<Rule><ID>" + std::to_string(id) +
         "</ID><ConditionType>0</ConditionType><ActionType>0</ActionType><Name>" + name +
         "</Name><Condition><SensName>nothing*</SensName></Condition><Action/></Rule>";
}

// The rules a new connection is sent: number and name, in list order.
std::vector<std::pair<int32_t, std::string>> Transferred(const ServiceProcess& service) {
  TestClient client(service.ControlPort());
  client.Announce();
  client.WaitFor([](const Message& m) { return m.code == dcSyncState && m.value == csSynced; });
  std::vector<std::pair<int32_t, std::string>> rules;
  for (const Message& m : client.Received()) {
    if (m.code == dcRuleAdd) {
      rules.emplace_back(m.value, NameOf(m));
    }
  }
  return rules;
}

// Makes the service's writes fail. Where the test may mount (root with the right to), the
// service keeps its files on a small tmpfs that is then filled up; elsewhere the service
// process gets a file size limit of one byte, so that every write into a file fails.
class FailingWrites {
 public:
  explicit FailingWrites(std::string home) : home_(std::move(home)) {
    std::filesystem::create_directories(home_);
    mounted_ = ::mount("korvane-test", home_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       "size=1m,mode=0700") == 0;
  }
  ~FailingWrites() {
    if (mounted_) {
      ::umount2(home_.c_str(), MNT_DETACH);
    }
  }
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;

  const char* How() const { return mounted_ ? "a full 1 MiB tmpfs" : "RLIMIT_FSIZE of 1 byte"; }

  // From now on writes of `service` fail.
  void Begin(pid_t service) {
    if (!mounted_) {
      rlimit limit{};
      ::prlimit(service, RLIMIT_FSIZE, nullptr, &limit);
      limit.rlim_cur = 1;
      ASSERT_EQ(::prlimit(service, RLIMIT_FSIZE, &limit, nullptr), 0);
      return;
    }
    std::ofstream filler(home_ + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
           filler.flush()) {
    }
  }
  // Writes of `service` (if it still runs) succeed again.
  void End(pid_t service) {
    if (!mounted_) {
      rlimit limit{};
      ::prlimit(service, RLIMIT_FSIZE, nullptr, &limit);
      limit.rlim_cur = limit.rlim_max;
      ::prlimit(service, RLIMIT_FSIZE, &limit, nullptr);
      return;
    }
    std::filesystem::remove(home_ + "/filler");
  }

 private:
  std::string home_;
  bool mounted_ = false;
};

class FailedStore : public ::testing::Test {
 protected:
  FailedStore() : writes(scratch.File("home")) {
    service.SetHome(scratch.File("home"));
    service.WriteSettings();
    service.Start();
    std::cout << "[          ] writes fail by " << writes.How() << "\n";
  }

  // The logged-in client and one that watches, both past the rule transfer.
  void Connect() {
    admin = std::make_unique<TestClient>(service.ControlPort());
    watcher = std::make_unique<TestClient>(service.ControlPort());
    for (auto* client : {admin.get(), watcher.get()}) {
      client->Announce();
      ASSERT_TRUE(client->WaitFor(
          [](const Message& m) { return m.code == dcSyncState && m.value == csSynced; }));
    }
    ASSERT_EQ(admin->Login("qopel"), lrLoggedIn);
  }

  void Restart() {
    admin.reset();
    watcher.reset();
    writes.End(service.Pid());
    EXPECT_EQ(service.Stop(), 0);
    service.Start();
  }

  ScratchFolder scratch;
  FailingWrites writes;
  ServiceProcess service;
  std::unique_ptr<TestClient> admin;
  std::unique_ptr<TestClient> watcher;
};

TEST_F(FailedStore, RuleChangesAreAnsweredWithTheErrorUndoneAndGoneAfterARestart) {
  Connect();
  admin->SendData(dcRuleAdd, 0, NamedRule("Kept"));
  ASSERT_EQ(Result(*admin, dcRuleAdd), "");
  const auto kept = watcher->WaitForData(dcRuleAdd);
  ASSERT_TRUE(kept);
  writes.Begin(service.Pid());

  admin->SendData(dcRuleAdd, 0, NamedRule("Lost"));
  EXPECT_NE(Result(*admin, dcRuleAdd).find("The rules file could not be written"),
            std::string::npos);
  const auto lost = watcher->WaitForData(dcRuleAdd);
  ASSERT_TRUE(lost);
  EXPECT_EQ(NameOf(*lost), "Lost");
  const auto lostAgain = watcher->WaitForData(dcRuleRemove);
  ASSERT_TRUE(lostAgain);
  EXPECT_EQ(lostAgain->value, lost->value);

  admin->SendData(dcRuleChange, kept->value, NamedRule("Renamed", kept->value));
  EXPECT_NE(Result(*admin, dcRuleChange), "");
  const auto renamed = watcher->WaitForData(dcRuleChange);
  const auto renamedBack = watcher->WaitForData(dcRuleChange);
  ASSERT_TRUE(renamed && renamedBack);
  EXPECT_EQ(NameOf(*renamed), "Renamed");
  EXPECT_EQ(NameOf(*renamedBack), "Kept");

  admin->SendData(dcRuleRemove, kept->value);
  EXPECT_NE(Result(*admin, dcRuleRemove), "");
  ASSERT_TRUE(watcher->WaitForData(dcRuleRemove));
  const auto restored = watcher->WaitForData(dcRuleAdd);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->value, kept->value);
  EXPECT_EQ(NameOf(*restored), "Kept");

  Restart();
  EXPECT_EQ(Transferred(service),
            (std::vector<std::pair<int32_t, std::string>>{{kept->value, "Kept"}}));
  for (const auto& entry : std::filesystem::directory_iterator(service.Home())) {
    EXPECT_EQ(entry.path().filename().string().find(".xml."), std::string::npos)
        << entry.path() << " left behind";
  }
}

TEST_F(FailedStore, SettingsAreAnsweredWithTheErrorAndStayAsTheyWere) {
  Connect();
  TGlobal before;
  ASSERT_TRUE(ReadGlobal(*admin, before));
  writes.Begin(service.Pid());

  TGlobal changed = before;
  changed.SmtpServer = "mail.example.org";
  changed.SmtpPort = 2525;
  admin->SendData(dcGlobalSet, 0, Encode(changed));
  EXPECT_NE(Result(*admin, dcGlobalSet).find("could not be written"), std::string::npos);
  TGlobal now;
  ASSERT_TRUE(ReadGlobal(*admin, now));
  EXPECT_EQ(now.SmtpServer, before.SmtpServer);

  Restart();
  const TIniFile ini(service.SettingsPath());
  EXPECT_EQ(ini.ReadString("GENERAL", "SmtpServer", "<none>"), "<none>");
  EXPECT_EQ(ini.ReadString("GENERAL", "SmtpPort", "<none>"), "<none>");
}

// A link is never replaced by a file of its own, and nothing is written through it.
TEST(StoreTarget, ALinkInPlaceOfTheRulesFileIsRefusedAndTheAddUndone) {
  ServiceProcess service;
  const std::string real = service.Folder() + "/elsewhere.xml";
  const std::string text = RulesFile(RuleElement(1, "Linked"));
  WriteText(real, text);
  std::filesystem::create_symlink(real, service.RulesPath());
  service.Start();
  TestClient admin(service.ControlPort());
  ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);

  admin.SendData(dcRuleAdd, 0, NamedRule("New"));
  EXPECT_EQ(Result(admin, dcRuleAdd),
            "The rules file could not be written, the change was undone: " + service.RulesPath() +
                " is not a regular file");
  EXPECT_TRUE(std::filesystem::is_symlink(service.RulesPath()));
  EXPECT_EQ(ReadText(real), text);
  EXPECT_EQ(Transferred(service), (std::vector<std::pair<int32_t, std::string>>{{1, "Linked"}}));
}

// A document that is not a rules document holds no rule the service could read: it is kept
// aside before the first store replaces it, as text that is not XML is.
TEST(RulesFileAtStart, AnotherRootIsADamagedFileKeptAside) {
  for (const std::string& text :
       {std::string("<?xml version=\"1.0\"?><Rulez>") + RuleElement(1, "Typo") + "</Rulez>",
        "<Settings><Rules>" + RuleElement(1, "Nested") + "</Rules></Settings>"}) {
    ServiceProcess service;
    WriteText(service.RulesPath(), text);
    service.Start();
    TestClient admin(service.ControlPort());
    ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
    admin.SendData(dcRuleAdd, 0, NamedRule("New"));
    EXPECT_EQ(Result(admin, dcRuleAdd), "") << text;
    EXPECT_EQ(ReadText(service.RulesPath() + ".damaged"), text);
    EXPECT_TRUE(service.WaitForLog("Rules file that could not be loaded was kept as ")) << text;
  }
}

TEST(RulesFileAtStart, RepeatedAndTopNumbersAreRenumberedAndStored) {
  ServiceProcess service;
  WriteText(service.RulesPath(),
            RulesFile(RuleElement(5, "First") + RuleElement(5, "Twin") +
                      RuleElement(2147483647, "Top") + RuleElement(0, "Zero")));
  service.Start();
  EXPECT_TRUE(service.WaitForLog("Twin: Rule number 5 is taken by another rule, renumbered to 6"));
  EXPECT_TRUE(service.WaitForLog("Top: Rule number 2147483647 is out of range, renumbered to 7"));
  EXPECT_TRUE(service.WaitForLog("Zero: Rule number 0 is out of range, renumbered to 8"));
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {5, "First"}, {6, "Twin"}, {7, "Top"}, {8, "Zero"}};
  EXPECT_EQ(Transferred(service), expected);

  TestClient admin(service.ControlPort());
  ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
  admin.SendData(dcRuleAdd, 0, NamedRule("Next"));
  const auto next = admin.WaitForData(dcRuleAdd);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->value, 9);
  ASSERT_EQ(Result(admin, dcRuleAdd), "");
  const std::string stored = ReadText(service.RulesPath());
  EXPECT_NE(stored.find("<ID>6</ID><ConditionType>0</ConditionType><ActionType>0</ActionType>"
                        "<Name>Twin</Name>"),
            std::string::npos)
      << stored;
}

TEST(RulesFileAtStart, TemporaryFilesOfInterruptedStoresAreRemoved) {
  ServiceProcess service;
  const std::string home = service.Folder() + "/";
  const struct {
    const char* name;
    bool removed;
  } files[] = {
      {"Korvane2_srv.xml.a1B2c3", true}, {"Korvane2_srv.ini.Zz9Yy8", true},
      {"Korvane2_srv.xml.bak", false},   {"Korvane2_srv.xml.a1B2c3d", false},
      {"Other.xml.a1B2c3", false},       {"Korvane2_srv.xml.a-B2c3", false},
  };
  for (const auto& file : files) {
    WriteText(home + file.name, "<Rules><Rule><Name>sealed</Name></Rule></Rules>");
  }
  service.Start();
  EXPECT_TRUE(service.WaitForLog("2 temporary files of interrupted stores removed"));
  for (const auto& file : files) {
    EXPECT_EQ(std::filesystem::exists(home + file.name), !file.removed) << file.name;
  }
}

// Each request is answered in the order it came, also when a refusal arrives while earlier
// adds still wait for their write.
TEST(RuleLimit, AddsBeyondTheLimitAreRefusedInTheirTurn) {
  ServiceProcess service;
  service.WriteSettings("RuleLimit=2\n");
  service.Start();
  TestClient admin(service.ControlPort());
  ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
  for (const char* name : {"One", "Two", "Three"}) {
    admin.SendData(dcRuleAdd, 0, NamedRule(name));
  }
  EXPECT_EQ(Result(admin, dcRuleAdd), "");
  EXPECT_EQ(Result(admin, dcRuleAdd), "");
  EXPECT_EQ(Result(admin, dcRuleAdd),
            "New rule refused: the service holds 2 rules, the most that its setting RuleLimit "
            "allows");
  EXPECT_EQ(Transferred(service).size(), 2u);
}

}  // namespace
}  // namespace korvane::testing
