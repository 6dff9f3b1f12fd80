// Who may log in, and as what: the built-in password only where the machine's own users are
// known, the administrator's password for one connection, the operator's for several; and
// what each may send. The real service, over TCP and over its local socket.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controlprotocol.h"
#include "controlserver.h"
#include "global.h"
#include "inifile.h"
#include "outaction.h"
#include "passwd.h"
#include "passwordbox.h"
#include "records.h"
#include "recordtypes.h"
#include "rule.h"
#include "serviceprocess.h"
#include "testclient.h"
#include "testuser.h"

namespace korvane::testing {
namespace {

using std::chrono::milliseconds;

std::vector<uint8_t> RelayRule(const std::string& name, const std::string& password) {
  TRule rule(nullptr);
  rule.Name = name;
  rule.SetActionType(atOut);
  static_cast<TOutAction&>(rule.Action()).IP = "127.0.0.2";
  static_cast<TOutAction&>(rule.Action()).Pass = password;
  return Encode(rule);
}

// A service as the package installs it: no password set and nothing that widens the
// built-in one; the administrators' group is one made for the test.
class InstalledService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root to make the local users that connect";
    }
    service.WriteSettings("AllowBuiltInPassword=0\nAdminGroup=" + adminGroup + "\n");
    // Every local user may reach the socket, as in the package's runtime folder.
    std::filesystem::permissions(service.Folder(), std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_read |
                                                       std::filesystem::perms::others_exec);
    service.Start();
  }
  int Login(TestClient& client) { return client.Login("qopel"); }

  const std::string adminGroup = "kvg" + std::to_string(::getpid());
  ServiceProcess service;
};

TEST_F(InstalledService, TheBuiltInPasswordOpensOnlyToRootAndTheAdministratorsGroupLocally) {
  TestUser stranger;
  TestUser member(adminGroup);
  ASSERT_TRUE(stranger.Made() && member.Made());
  const TestClient::LocalSocket socket{service.SocketPath()};
  {
    auto client = stranger.As([&] { return std::make_unique<TestClient>(socket); });
    EXPECT_EQ(Login(*client), lrRefused) << "any local user";
    EXPECT_TRUE(service.WaitForLog("Control Server: Default password refused from local " +
                                   stranger.Name() + " (uid " + std::to_string(stranger.Uid()) +
                                   ") (set a password first"));
  }
  {
    TestClient tcp(service.ControlPort());
    EXPECT_EQ(Login(tcp), lrRefused) << "the TCP port, even from this machine";
    EXPECT_TRUE(service.WaitForLog("Control Server: Default password refused from 127.0.0.1:"));
  }
  {
    auto client = member.As([&] { return std::make_unique<TestClient>(socket); });
    EXPECT_EQ(Login(*client), lrLoggedIn) << "a member of the administrators' group";
    EXPECT_TRUE(service.WaitForLog("Control Server: Authorize successfull local " + member.Name()));
  }
  ASSERT_TRUE(service.WaitForLog("Control Server: Client disconnected local " + member.Name()));
  {
    TestClient root(socket);
    EXPECT_EQ(Login(root), lrLoggedIn);
  }
  ASSERT_TRUE(service.WaitForLog("Control Server: Client disconnected local root"));

  // Once a password is set, it is the password that counts.
  TIniFile settings(service.SettingsPath());
  ASSERT_TRUE(WritePassword(settings, PasswordKey("set-at-last")));
  auto client = stranger.As([&] { return std::make_unique<TestClient>(socket); });
  EXPECT_EQ(client->Login("set-at-last"), lrLoggedIn);
}

// The operator password: several connections at once, reported as csOperator, and they may
// only read; the administrator stays single and alone receives secrets.
TEST(Operators, LogInSeveralAtOnceAndMayChangeNothing) {
  ServiceProcess service;
  service.WriteSettings();
  {
    TIniFile settings(service.SettingsPath());
    ASSERT_TRUE(WritePassword(settings, PasswordKey("admin-pw")));
    ASSERT_TRUE(WritePassword(settings, PasswordKey("watch-pw"), kOperatorPasswordKeyName));
  }
  service.Start();
  TestClient first(service.ControlPort());
  TestClient second(TestClient::LocalSocket{service.SocketPath()});
  TestClient admin(service.ControlPort());
  EXPECT_EQ(first.Login("watch-pw"), lrLoggedIn);
  EXPECT_EQ(second.Login("watch-pw"), lrLoggedIn);
  EXPECT_EQ(admin.Login("admin-pw"), lrLoggedIn);
  EXPECT_TRUE(service.WaitForLog("Control Server: Operator logged in 127.0.0.1:"));
  EXPECT_TRUE(service.WaitForLog("Control Server: Operator logged in local root (uid 0)"));
  for (TestClient* client : {&first, &second, &admin}) {
    client->Announce();
    ASSERT_TRUE(client->WaitFor(
        [](const Message& m) { return m.code == dcSyncState && m.value != csSyncing; }));
  }
  EXPECT_EQ(first.Login("watch-pw"), lrAnotherClient) << "an operator logs in once";
  EXPECT_EQ(first.Login("admin-pw"), lrAnotherClient);

  first.SendData(dcRuleAdd, 0, RelayRule("By operator", "op-pw"));
  first.SendData(dcGlobalSet, 0, Encode(TGlobal()));
  admin.SendData(dcRuleAdd, 0, RelayRule("By administrator", "dev-pw"));
  const auto toOperator = second.WaitForData(dcRuleAdd);
  ASSERT_TRUE(toOperator);
  int result = -1;
  TRule seen(nullptr, toOperator->body.data(), static_cast<int>(toOperator->body.size()), result);
  EXPECT_EQ(seen.Name, "By administrator") << "the operator's rule was dropped";
  EXPECT_EQ(static_cast<TOutAction&>(seen.Action()).Pass, "") << "no secret for an operator";
  EXPECT_FALSE(second.WaitForData(dcRuleAdd, milliseconds(500)));
  EXPECT_EQ(service.Log().find("Store global settings"), std::string::npos);
}

TEST(Operators, EachLoginIsAnsweredWithItsRole) {
  ServiceProcess service;
  service.WriteSettings();
  {
    TIniFile settings(service.SettingsPath());
    ASSERT_TRUE(WritePassword(settings, PasswordKey("admin-pw")));
    ASSERT_TRUE(WritePassword(settings, PasswordKey("watch-pw"), kOperatorPasswordKeyName));
  }
  service.Start();
  // An operator's connection may go on as administrator, and logs in no further.
  {
    TestClient upgraded(service.ControlPort());
    ASSERT_EQ(upgraded.Login("watch-pw"), lrLoggedIn);
    ASSERT_EQ(upgraded.Login("admin-pw"), lrLoggedIn);
    EXPECT_EQ(upgraded.Login("watch-pw"), lrAnotherClient);
    EXPECT_TRUE(service.WaitForLog("Control Server: Authorize successfull 127.0.0.1:"));
  }
  ASSERT_TRUE(service.WaitForLog("Control Server: Client disconnected"));
  const struct {
    const char* password;
    int32_t result;
    int32_t state;
  } cases[] = {
      {"admin-pw", lrLoggedIn, csAuthorized},  // the administrator's place is free again
      {"watch-pw", lrLoggedIn, csOperator},
      {"qopel", lrRefused, csConnected},  // a password is set: the built-in one is no more
      {"", lrRefused, csConnected},
  };
  for (const auto& c : cases) {
    TestClient client(service.ControlPort());
    const auto response = MakeResponse(client.Challenge(), PasswordKey(c.password));
    ASSERT_TRUE(response);
    client.SendMessage(mkLogin, 0, 0, std::vector<uint8_t>(response->begin(), response->end()));
    const auto reply =
        client.WaitFor([](const Message& m) { return m.kind == mkLogin; }, milliseconds(8000));
    ASSERT_TRUE(reply && reply->body.size() == 8) << c.password;
    EXPECT_EQ(reply->body[0], c.result) << c.password;
    EXPECT_EQ(reply->body[4], c.state) << c.password;
  }
}

// The administrator sets the operator password over the channel, sealed for its connection.
TEST(Operators, TheAdministratorSetsTheOperatorPasswordSealed) {
  ServiceProcess service;
  service.WriteSettings();
  {
    TIniFile settings(service.SettingsPath());
    ASSERT_TRUE(WritePassword(settings, PasswordKey("admin-pw")));
  }
  service.Start();
  TestClient admin(service.ControlPort());
  ASSERT_EQ(admin.Login("admin-pw"), lrLoggedIn);
  const auto send = [&](const std::string& key, const std::string& password) {
    admin.SendData(dcOperatorPassword, 0,
                   SealPassword(PasswordKey(key), admin.Challenge(), PasswordKey(password)));
    const auto answer = admin.WaitForData(dcOperatorPassword);
    return answer ? answer->value : -99;
  };
  EXPECT_EQ(send("wrong-key", "watch-pw"), -1) << "sealed under another key";
  EXPECT_EQ(send("admin-pw", "admin-pw"), -1) << "the administrator's own password";
  EXPECT_TRUE(service.WaitForLog("it must differ from the administrator's"));
  EXPECT_EQ(ReadStoredPassword(TIniFile(service.SettingsPath()), kOperatorPasswordKeyName),
            std::nullopt);
  EXPECT_EQ(send("admin-pw", "watch-pw"), 0);
  EXPECT_TRUE(service.WaitForLog("Control Server: Operator password set by 127.0.0.1:"));

  TestClient operatorClient(service.ControlPort());
  EXPECT_EQ(operatorClient.Login("watch-pw"), lrLoggedIn);
  // An operator cannot change it; a copy of the administrator's message opens nowhere else.
  operatorClient.SendData(
      dcOperatorPassword, 0,
      SealPassword(PasswordKey("admin-pw"), operatorClient.Challenge(), PasswordKey("taken-over")));
  EXPECT_FALSE(operatorClient.WaitForData(dcOperatorPassword, milliseconds(500)));
  EXPECT_EQ(send("admin-pw", ""), 0) << "an empty password removes it";
  TestClient later(service.ControlPort());
  EXPECT_EQ(later.Login("watch-pw"), lrRefused);
}

// One table says which data codes need which login.
TEST(Operators, ThePermissionTableKeepsChangesForTheAdministrator) {
  const struct {
    int32_t code;
    int32_t role;
  } cases[] = {
      {dcRuleAdd, roAdministrator},
      {dcRuleChange, roAdministrator},
      {dcRuleRemove, roAdministrator},
      {dcGlobalSet, roAdministrator},
      {dcTest, roAdministrator},
      {dcOperatorPassword, roAdministrator},
      {dcGlobal, roNone},
      {dcWarnings, roNone},
      {dcEvent, roNone},
      {999, roNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TControlServer::RequiredRole(c.code), c.role) << c.code;
  }
}

}  // namespace
}  // namespace korvane::testing
