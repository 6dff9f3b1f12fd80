// A login that repeats the action it was asked for: the service sends the passwords and keys
// that only a logged-in client gets in records of their own, after its answer to the login.
// The scripted service holds those records back until the test releases them, as a slow
// network would; the action must wait for them, or it edits records without their secrets
// and stores them empty.
#include <QAction>
#include <QTest>
#include <QTreeView>

#include "clientwindow.h"
#include "global.h"
#include "recordtypes.h"
#include "scriptedservice.h"

namespace korvane::testing {
namespace {

constexpr char kDevicePassword[] = "relay-secret";
constexpr char kSmtpPassword[] = "mail-secret";

std::unique_ptr<TRule> RelayRule(const std::string& pass) {
  auto rule = std::make_unique<TRule>(nullptr);
  rule->ID = 7;
  rule->Name = "Siren";
  rule->SetActionType(atOut);
  static_cast<TOutAction&>(rule->Action()).Pass = pass;
  return rule;
}

TGlobal Settings(const std::string& smtpPass) {
  TGlobal global;
  global.SnmpState = 1;
  global.SmtpPass = smtpPass;
  return global;
}

// Plays the service: the rule list without secrets, the automatic login refused, the user's
// login accepted, then the rule and the settings with their secrets, held back.
class LoginSecrets : public ClientWindow {
 protected:
  void SetUp() override {
    ClientWindow::SetUp();
    scripted.LoginAnswers = {lrRefused};  // the default password is not the password
    scripted.OnMessage = [this](const ScriptedService::Received& message) {
      if (message.Kind == mkClientType) {
        scripted.SendData(dcSyncState, csSyncing);
        scripted.SendData(dcRuleAdd, 7, RelayRule("").get());
        scripted.SendData(dcSyncState, csSynced);
      } else if (message.Kind == mkData && message.Code == dcGlobal) {
        const TGlobal settings = Settings(secretsSent_ ? kSmtpPassword : "");
        scripted.SendData(dcGlobal, 0, &settings);
      } else if (message.Kind == mkLogin && scripted.Count(mkLogin) == 2) {
        // The records only a logged-in client gets, behind the answer; held back.
        scripted.Holding = true;
        secretsSent_ = true;
        scripted.SendData(dcRuleChange, 7, RelayRule(kDevicePassword).get());
        const TGlobal settings = Settings(kSmtpPassword);
        scripted.SendData(dcGlobal, 0, &settings);
      }
    };
    PointAt(scripted.Path());
    watcher.SetHandler([](QWidget& window) { return TypePassword(window, kPassword); });
  }

  ScriptedService scripted;
  bool secretsSent_ = false;
};

struct SecretCase {
  const char* name;
  std::function<void(TMainForm&)> act;  // asks for what needs the login
  int32_t sentCode;                     // what the client sends when the user presses OK
};

class LoginSecretsCases : public LoginSecrets, public ::testing::WithParamInterface<SecretCase> {};

TEST_P(LoginSecretsCases, TheRepeatedActionWaitsForTheSecrets) {
  const SecretCase& test = GetParam();
  editor.onEdit = [](TRule&) { return true; };
  globalSettings.accept = true;
  OpenWindow();
  ASSERT_TRUE(WaitUntil([&] { return Rules().rowCount() == 1 && scripted.Count(mkLogin) == 1; }))
      << Diagnosis();
  RunQueued();

  test.act(*form);
  // The user's login is answered; the secrets are on their way. Either the action already ran
  // on what it had, or the client asked for the settings behind the secrets.
  ASSERT_TRUE(WaitUntil([&] {
    return !editor.opened.empty() || !globalSettings.pages.empty() ||
           (scripted.Count(mkLogin) == 2 && scripted.Count(mkData, dcGlobal) >= 2);
  })) << Diagnosis();
  RunQueued();
  scripted.Release();

  ASSERT_TRUE(WaitUntil([&] { return scripted.Count(mkData, test.sentCode) == 1; })) << Diagnosis();
  const auto& sent = scripted.Messages().back();
  ASSERT_EQ(sent.Code, test.sentCode);
  const auto* bytes = reinterpret_cast<const uint8_t*>(sent.Body.constData());
  if (test.sentCode == dcRuleChange) {
    ASSERT_EQ(editor.opened.size(), 1u);
    EXPECT_EQ(editor.opened[0].Pass, kDevicePassword) << "the editor shows the password";
    int result = -1;
    const TRule stored(nullptr, bytes, static_cast<int>(sent.Body.size()), result);
    ASSERT_GT(result, 0);
    EXPECT_EQ(static_cast<const TOutAction&>(stored.Action()).Pass, kDevicePassword)
        << "OK keeps the password";
  } else {
    ASSERT_EQ(globalSettings.smtpPasswords.size(), 1u);
    EXPECT_EQ(globalSettings.smtpPasswords[0], kSmtpPassword);
    TGlobal stored;
    ASSERT_GT(stored.ReadBinary(bytes, static_cast<int>(sent.Body.size())), 0);
    EXPECT_EQ(stored.SmtpPass, kSmtpPassword) << "OK keeps the password";
  }
  EXPECT_TRUE(form->LoggedIn());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginSecretsCases,
    ::testing::Values(SecretCase{"DoubleClickEditsTheRule",
                                 [](TMainForm& form) { DoubleClickRow(form, 0); }, dcRuleChange},
                      SecretCase{"GlobalSettings",
                                 [](TMainForm& form) {
                                   Control<QAction>(form, "GlobalSettingsMainMenu")->trigger();
                                 },
                                 dcGlobalSet}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korvane::testing
