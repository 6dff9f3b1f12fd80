// The global settings dialog on the offscreen platform. A small host does the main window's
// part over a logged-in control connection to the real service: it copies the settings, opens
// the dialog and sends what OK gives with dcGlobalSet; the service's settings file shows what
// arrived. The testing SMS goes to the device simulator's SOAP service.
#include "globalform.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "childprocess.h"
#include "controlprotocol.h"
#include "eventually.h"
#include "global.h"
#include "globalsettingsedit.h"
#include "inifile.h"
#include "modalanswers.h"
#include "qtwait.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "testclient.h"

namespace korvane::testing {
namespace {

void Type(const QWidget& form, const char* edit, const QString& text) {
  Control<QLineEdit>(form, edit)->setText(text);
}

QString Text(const QWidget& form, const char* edit) {
  return Control<QLineEdit>(form, edit)->text();
}

void Click(const QWidget& form, const char* button) {
  Control<QAbstractButton>(form, button)->click();
}

// Writes the record into a buffer of TPersist::kRecordBufferSize bytes and trims it to the count
// WriteBinary returns; a zero or negative count leaves an empty vector rather than a negative
// size.
std::vector<uint8_t> Encode(const TPersist& record) {
  std::vector<uint8_t> buffer(TPersist::kRecordBufferSize);
  const int written = record.WriteBinary(buffer.data(), static_cast<int>(buffer.size()));
  buffer.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return buffer;
}

// The settings as the service's settings file holds them, key by key. The mail password is
// stored sealed and is compared through the service instead.
std::map<std::string, std::string> Stored(const std::string& path) {
  const TIniFile ini(path);
  std::map<std::string, std::string> stored;
  for (const char* key : {"LogFileEnable", "SnmpPort", "TsrSmsIP", "TsrSmsPort", "TsrSmsService",
                          "LocalSmsIP", "LocalSmsPort", "SmtpServer", "SmtpPort", "SmtpFrom",
                          "SmtpAuth", "SmtpStarttls", "SmtpUser", "RefAddr"}) {
    // Each key is read from the GENERAL section with "(missing)" as its default, so a key that is
    // absent differs from one stored empty.
    stored[key] = ini.ReadString("GENERAL", key, "(missing)");
  }
  return stored;
}

std::map<std::string, std::string> AsStored(const TGlobal& g) {
  // Integers become their decimal text so both maps hold strings and compare key by key; for
  // example, SnmpPort 162 becomes "162".
  auto n = [](int32_t value) { return std::to_string(value); };
  return {{"LogFileEnable", n(g.LogFileEnable)},
          {"SnmpPort", n(g.SnmpPort)},
          {"TsrSmsIP", g.TsrSmsIP},
          {"TsrSmsPort", n(g.TsrSmsPort)},
          {"TsrSmsService", g.TsrSmsService},
          {"LocalSmsIP", g.LocalSmsIP},
          {"LocalSmsPort", n(g.LocalSmsPort)},
          {"SmtpServer", g.SmtpServer},
          {"SmtpPort", n(g.SmtpPort)},
          {"SmtpFrom", g.SmtpFrom},
          {"SmtpAuth", n(g.SmtpAuth)},
          {"SmtpStarttls", n(g.SmtpStarttls)},
          {"SmtpUser", g.SmtpUser},
          {"RefAddr", g.RefAddr}};
}

// Every test gets a freshly started service and a logged-in admin connection, and holds the
// service's settings at start in `current`.
class GlobalSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    service.Start();
    admin = std::make_unique<TestClient>(service.ControlPort());
    admin->Announce();
    // Login is tried only after this connection reports dcSyncState with csSynced.
    ASSERT_TRUE(admin->WaitFor(
        [](const Message& m) { return m.code == dcSyncState && m.value == csSynced; }));
    ASSERT_EQ(admin->Login("qopel"), lrLoggedIn);
    // Asking for dcGlobal makes the service answer with its settings, which become the baseline
    // that every test edits and compares against.
    admin->SendData(dcGlobal, 0);
    current = NextAnnounced();
  }

  // The service's next dcGlobal on the logged-in connection.
  TGlobal NextAnnounced() {
    TGlobal global;
    // Waits up to ten seconds; on time-out the test fails and a default-constructed TGlobal is
    // returned.
    const auto message = admin->WaitForData(dcGlobal, std::chrono::seconds(10));
    EXPECT_TRUE(message) << "no settings from the service";
    if (message) {
      // ReadBinary must consume the whole body; a different count means the record and the message
      // disagree.
      EXPECT_EQ(global.ReadBinary(message->body.data(), static_cast<int>(message->body.size())),
                static_cast<int>(message->body.size()));
    }
    return global;
  }

  // The main window's part: the dialog at `page` on a copy of `current`, `step` run while it
  // is open; what OK gives goes to the service. True when it was sent.
  bool ShowGlobalSettings(int page, std::function<void()> step) {
    // The step is registered before the dialog opens, because EditGlobalSettings does not return
    // until the dialog has closed.
    modals.When(&form, std::move(step));
    const std::optional<TGlobal> edited = EditGlobalSettings(form, current, page);
    // Only an OK result is sent; Cancel gives no value, so nothing reaches the service.
    if (edited) {
      admin->SendData(dcGlobalSet, 0, Encode(*edited));
    }
    return edited.has_value();
  }

  ServiceProcess service;
  std::unique_ptr<TestClient> admin;
  TGlobal current;
  // The form is a fixture member, so a test that opens the dialog twice works on the same widgets
  // each time.
  TGlobalForm form;
  ModalAnswers modals;
};

TEST_F(GlobalSettings, EveryControlCarriesItsOwnFieldToTheServiceOnOk) {
  // A port that is currently free, so the service's trap receiver can move to it.
  const int trapPort = FreePort(true);
  const bool sent = ShowGlobalSettings(TGlobalForm::pgGeneral, [&] {
    // The dialog shows the copy it was given.
    EXPECT_EQ(Text(form, "SnmpEdit"), QString::number(service.TrapPort()));
    EXPECT_EQ(Text(form, "RefAddrEdit"), "127.0.0.1");
    EXPECT_EQ(Text(form, "TsrSmsServiceEdit"), "service.xml");
    EXPECT_TRUE(Control<QCheckBox>(form, "LogCheckBox")->isChecked());
    // The user field stays disabled while authentication is off in the starting copy.
    EXPECT_FALSE(Control<QLineEdit>(form, "UserEdit")->isEnabled()) << "no authentication yet";
    EXPECT_EQ(Control<QLineEdit>(form, "PassEdit")->echoMode(), QLineEdit::Password);

    // Clicking toggles logging off, which is why LogFileEnable is expected as 0 below.
    Click(form, "LogCheckBox");
    Type(form, "RefAddrEdit", "127.0.0.7");
    Type(form, "SnmpEdit", QString::number(trapPort));
    Type(form, "TsrSmsIPEdit", "127.0.0.8");
    Type(form, "TsrSmsPortEdit", "8080");
    Type(form, "TsrSmsServiceEdit", "sms/service.xml");
    Type(form, "LocalIPEdit", "127.0.0.9");
    Type(form, "LocalPortEdit", "3626");
    Type(form, "SmtpServerEdit", "127.0.0.10");
    Type(form, "SmtpPortEdit", "2525");
    Click(form, "AuthCheckBox");
    // Checking the authentication box must enable the user field before it can be typed into.
    EXPECT_TRUE(Control<QLineEdit>(form, "UserEdit")->isEnabled());
    Click(form, "StarttlsCheckBox");
    Type(form, "UserEdit", "alarm");
    Type(form, "PassEdit", "mail secret");
    Type(form, "FromEdit", "korvane@example.org");
    // OK ends the dialog from inside the step, so ShowGlobalSettings returns true and sends the
    // record.
    Click(form, "OKButton");
  });
  ASSERT_TRUE(sent);

  // Starts from the baseline, so every field not touched in the dialog must come back unchanged.
  TGlobal expected = current;
  expected.LogFileEnable = 0;
  expected.RefAddr = "127.0.0.7";
  expected.SnmpPort = trapPort;
  expected.TsrSmsIP = "127.0.0.8";
  expected.TsrSmsPort = 8080;
  expected.TsrSmsService = "sms/service.xml";
  expected.LocalSmsIP = "127.0.0.9";
  expected.LocalSmsPort = 3626;
  expected.SmtpServer = "127.0.0.10";
  expected.SmtpPort = 2525;
  expected.SmtpAuth = 1;
  expected.SmtpStarttls = 1;
  expected.SmtpUser = "alarm";
  expected.SmtpPass = "mail secret";
  expected.SmtpFrom = "korvane@example.org";
  // The settings file is read only after the service has announced the new settings.
  const TGlobal announced = NextAnnounced();
  EXPECT_EQ(Stored(service.SettingsPath()), AsStored(expected));
  EXPECT_EQ(announced.SmtpPass, "mail secret");
  EXPECT_EQ(announced.SnmpState, 1) << "the receiver moved to the new port";
  // The password arrives in clear in the announced record, but the stored SmtpPass must not
  // contain its text.
  EXPECT_EQ(TIniFile(service.SettingsPath()).ReadString("GENERAL", "SmtpPass", "").find("secret"),
            std::string::npos);
}

// The outputs reach the service from their own page, and the service starts them at once.
TEST_F(GlobalSettings, TheOutputsPageCarriesBrokerWebhooksAndMetrics) {
  // Free ports for a broker URL and for the metrics server the service is expected to start.
  const int brokerPort = FreePort(false);
  const int metricsPort = FreePort(false);
  const QString metricsAddress = QStringLiteral("127.0.0.1:%1").arg(metricsPort);
  ASSERT_TRUE(ShowGlobalSettings(TGlobalForm::pgOutputs, [&] {
    EXPECT_EQ(Control<QLineEdit>(form, "MqttPasswordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Control<QLineEdit>(form, "WebhookSecretEdit")->echoMode(), QLineEdit::Password);
    // The blanks around the URL are typed on purpose; the announced value shows them trimmed.
    Type(form, "MqttUrlEdit", QStringLiteral(" mqtt://127.0.0.1:%1 ").arg(brokerPort));
    Type(form, "MqttClientIdEdit", "site-a");
    Type(form, "MqttUserEdit", "korvane");
    Type(form, "MqttPasswordEdit", "broker secret");
    Type(form, "MqttTopicPrefixEdit", "plant/a");
    // Several blanks separate the two URLs; the announced value joins them with a single space.
    Type(form, "WebhookUrlsEdit", "http://127.0.0.1:1/a   http://127.0.0.1:1/b");
    Type(form, "WebhookSecretEdit", "hook secret");
    Type(form, "MetricsAddressEdit", metricsAddress);
    Click(form, "OKButton");
  }));
  const TGlobal announced = NextAnnounced();
  EXPECT_EQ(announced.MqttUrl, "mqtt://127.0.0.1:" + std::to_string(brokerPort));
  EXPECT_EQ(announced.MqttClientId, "site-a");
  EXPECT_EQ(announced.MqttUser, "korvane");
  EXPECT_EQ(announced.MqttPassword, "broker secret");
  EXPECT_EQ(announced.MqttTopicPrefix, "plant/a");
  EXPECT_EQ(announced.WebhookUrls, "http://127.0.0.1:1/a http://127.0.0.1:1/b");
  EXPECT_EQ(announced.WebhookSecret, "hook secret");
  EXPECT_EQ(announced.MetricsAddress, metricsAddress.toStdString());
  // The service's log line shows that the metrics server runs on the typed address without a
  // restart.
  EXPECT_TRUE(service.WaitForLog("Metrics: serving http://" + metricsAddress.toStdString()));
  const std::string ini = ReadText(service.SettingsPath());
  // Neither output secret may appear as plain text anywhere in the stored settings file.
  EXPECT_EQ(ini.find("broker secret"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("hook secret"), std::string::npos) << ini;
}

TEST_F(GlobalSettings, OkSendsOnlyWhatWasChangedAndCancelSendsNothing) {
  // Captured first, so after the Cancel and the later OK, only the two SMTP keys may differ.
  const auto before = AsStored(current);
  // Cancel makes ShowGlobalSettings return false; the three changes typed here must not reach the
  // service.
  EXPECT_FALSE(ShowGlobalSettings(TGlobalForm::pgSmtp, [&] {
    Type(form, "SmtpServerEdit", "127.0.0.99");
    Type(form, "TsrSmsIPEdit", "127.0.0.98");
    Click(form, "LogCheckBox");
    Click(form, "CancelButton");
  }));
  // Were anything sent on Cancel, the service would announce it before this.
  ASSERT_TRUE(ShowGlobalSettings(TGlobalForm::pgSmtp, [&] {
    // The reopened dialog shows the baseline's empty server, not the cancelled 127.0.0.99.
    EXPECT_EQ(Text(form, "SmtpServerEdit"), "") << "the cancelled edit is gone";
    Type(form, "SmtpServerEdit", "127.0.0.5");
    Type(form, "SmtpPortEdit", "587");
    Click(form, "OKButton");
  }));
  const TGlobal announced = NextAnnounced();
  EXPECT_EQ(announced.SmtpServer, "127.0.0.5");
  EXPECT_EQ(announced.TsrSmsIP, current.TsrSmsIP);
  auto expected = before;
  expected["SmtpServer"] = "127.0.0.5";
  expected["SmtpPort"] = "587";
  EXPECT_EQ(Stored(service.SettingsPath()), expected);
  // This log line shows that the service itself wrote the settings file.
  EXPECT_TRUE(service.WaitForLog("Store global settings to INI file " + service.SettingsPath()));
}

// Settings that cannot travel open no dialog, as they could not be sent either.
TEST(EditGlobalSettings, ARecordThatCannotBeWrittenOpensNoDialog) {
  // Takes the dialog's place: it counts calls to Edit and accepts each one without changes.
  struct Recorder : TGlobalSettingsEditor {
    bool Edit(TGlobal&, int) override {
      ++opened;
      return true;
    }
    int opened = 0;
  } editor;
  TGlobal current;
  // One character over kMaxTextLength makes the record unwritable, so EditGlobalSettings returns
  // nothing without calling Edit.
  current.SmtpFrom.assign(TPersist::kMaxTextLength + 1, 'x');
  EXPECT_FALSE(EditGlobalSettings(editor, current, TGlobalForm::pgSmtp));
  EXPECT_EQ(editor.opened, 0);
  current.SmtpFrom = "korvane@example.org";
  // Within the limit, Edit is called once and the returned copy keeps the field.
  const auto edited = EditGlobalSettings(editor, current, TGlobalForm::pgSmtp);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->SmtpFrom, "korvane@example.org");
  EXPECT_EQ(editor.opened, 1);
}

// A port that is not a number from 1 to 65535 gives the field's default; a good one is
// taken with blanks around it.
TEST(GlobalFormPorts, BadInputGivesTheFieldsDefault) {
  // Each case gives the control, the text typed into it, a pointer to the TGlobal field it fills,
  // and the value expected after OK.
  struct Case {
    const char* edit;
    const char* typed;
    int32_t TGlobal::*field;
    int32_t expected;
  } const cases[] = {
      {"SnmpEdit", "abc", &TGlobal::SnmpPort, 162},
      {"SnmpEdit", " 1162 ", &TGlobal::SnmpPort, 1162},
      {"TsrSmsPortEdit", "", &TGlobal::TsrSmsPort, 80},
      {"TsrSmsPortEdit", "80a", &TGlobal::TsrSmsPort, 80},
      {"LocalPortEdit", "70000", &TGlobal::LocalSmsPort, 3625},
      {"LocalPortEdit", "0", &TGlobal::LocalSmsPort, 3625},
      {"SmtpPortEdit", "-25", &TGlobal::SmtpPort, 25},
      {"SmtpPortEdit", "0x19", &TGlobal::SmtpPort, 25},
  };
  TGlobalForm form;
  ModalAnswers modals;
  for (const Case& c : cases) {
    TGlobal copy;
    // All four ports start at 4444, so a result equal to the default can only come from the typed
    // input being rejected.
    copy.SnmpPort = copy.TsrSmsPort = copy.LocalSmsPort = copy.SmtpPort = 4444;
    // For example, "70000" is above 65535 and gives 3625, " 1162 " is trimmed to 1162, and "0x19"
    // is not read as hex, so it gives 25.
    modals.When(&form, [&] {
      Type(form, c.edit, QString::fromLatin1(c.typed));
      Click(form, "OKButton");
    });
    ASSERT_TRUE(form.Edit(copy, TGlobalForm::pgGeneral)) << c.edit;
    // Reads the case's field through the member pointer.
    EXPECT_EQ(copy.*c.field, c.expected) << c.edit << " \"" << c.typed << "\"";
  }
}

// The trap security settings on the SNMP page: versions as boxes; the community and the
// users' keys are in no control, only named, and empty fields keep them; new values are
// typed masked, and users that do not read keep the dialog open.
TEST(GlobalFormTrapSecurity, SecretsAreNeverShownAndEmptyFieldsKeepThem) {
  // One user entry: a name, an ID, an authentication protocol and key, then a privacy protocol and
  // key; the label must show only the name and the two protocols.
  constexpr char kUsers[] = "box 0x80007ed904626f7831 SHA-256 authpass1 AES privpass1";
  TGlobal start;
  start.TrapVersions = "v2c,v3";
  start.TrapCommunity = "sekret-community";
  start.TrapUsers = kUsers;
  TGlobalForm form;
  ModalAnswers modals;

  // Empty secret fields on OK must leave this copy's community and users exactly as they were.
  TGlobal kept = start;
  // Collects every line edit's text and placeholder while the dialog is open; they are searched
  // for secrets after it closes.
  QStringList texts;
  modals.When(&form, [&] {
    EXPECT_FALSE(Control<QCheckBox>(form, "TrapV1CheckBox")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(form, "TrapV2cCheckBox")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(form, "TrapV3CheckBox")->isChecked());
    EXPECT_EQ(Control<QLabel>(form, "TrapUsersLabel")->text(), "box (SHA-256, AES)");
    // Checks both text and placeholder, so a secret hidden as a hint would also be caught.
    for (const auto* edit : form.findChildren<QLineEdit*>()) {
      texts << edit->text() << edit->placeholderText();
    }
    for (const char* secret : {"TrapCommunityEdit", "TrapUsersEdit"}) {
      EXPECT_EQ(Control<QLineEdit>(form, secret)->echoMode(), QLineEdit::Password) << secret;
    }
    Click(form, "OKButton");
  });
  ASSERT_TRUE(form.Edit(kept, TGlobalForm::pgSnmpTraps));
  // None of the secrets from the starting settings may appear in any collected text.
  for (const QString& text : texts) {
    EXPECT_FALSE(text.contains("sekret") || text.contains("authpass1") ||
                 text.contains("privpass1"))
        << text.toStdString();
  }
  EXPECT_EQ(kept.TrapCommunity, start.TrapCommunity);
  EXPECT_EQ(kept.TrapUsers, start.TrapUsers);
  EXPECT_EQ(kept.TrapVersions, "v2c,v3");

  // Users that do not read: told, the dialog stays; then new ones and a new community.
  TGlobal changed = start;
  // The first OK is rejected because the typed user line does not read, so the dialog stays open.
  modals.When(&form, [&] {
    Click(form, "TrapV1CheckBox");
    // The word "short" sits where a key goes; the message shown afterwards must not contain it.
    Type(form, "TrapUsersEdit", "probe 0x80007ed9 MD5 short");
    Click(form, "OKButton");
    // Registered during the first step, this serves the dialog that is still open after the
    // rejection; it types readable users and a new community, then presses OK.
    modals.When(&form, [&] {
      EXPECT_TRUE(form.isVisible());
      Type(form, "TrapUsersEdit", "probe 0x80007ed904626f7832");
      Type(form, "TrapCommunityEdit", "new-community");
      Click(form, "OKButton");
    });
  });
  ASSERT_TRUE(form.Edit(changed, TGlobalForm::pgSnmpTraps));
  // Exactly one message appears: the rejection of the first user line.
  ASSERT_EQ(modals.Shown(ShownModal::Message).size(), 1u);
  EXPECT_TRUE(modals.Shown(ShownModal::Message)[0].Text.startsWith(
      "The trap security settings do not read:"));
  EXPECT_FALSE(modals.Shown(ShownModal::Message)[0].Text.contains("short"))
      << "a key is never shown";
  // Checking the v1 box adds it in front, giving the order v1, v2c, v3.
  EXPECT_EQ(changed.TrapVersions, "v1,v2c,v3");
  EXPECT_EQ(changed.TrapUsers, "probe 0x80007ed904626f7832");
  EXPECT_EQ(changed.TrapCommunity, "new-community");

  // Any community and no users, by their boxes.
  TGlobal cleared = start;
  modals.When(&form, [&] {
    // The two boxes set the community and the users to empty strings, without typing anything.
    Click(form, "TrapAnyCommunityCheckBox");
    Click(form, "TrapNoUsersCheckBox");
    Click(form, "OKButton");
  });
  ASSERT_TRUE(form.Edit(cleared, TGlobalForm::pgSnmpTraps));
  EXPECT_EQ(cleared.TrapCommunity, "");
  EXPECT_EQ(cleared.TrapUsers, "");
}

TEST(GlobalFormPages, OpensAtThePageAsked) {
  // The callers: the menu (0), the SNMP warnings and settings buttons (1), the remote and the
  // local SMS actions (2, 3) and the e-mail action (4).
  const char* titles[] = {"General", "SNMP &Traps", "&Remote SMS Gateway", "&Local GSM Modem",
                          "&SMTP Server"};
  TGlobalForm form;
  ModalAnswers modals;
  EXPECT_EQ(form.windowTitle(), "Global Settings");
  // Counts from pgSmtp down to pgGeneral, so each opening must switch away from the page shown
  // last; the titles are indexed by page number.
  for (int page = TGlobalForm::pgSmtp; page >= TGlobalForm::pgGeneral; --page) {
    QString shown;
    modals.When(&form, [&] {
      const auto* pages = Control<QTabWidget>(form, "PageControl");
      shown = pages->tabText(pages->currentIndex());
      Click(form, "CancelButton");
    });
    TGlobal copy;
    // Cancel makes Edit return false; only the tab title seen while the dialog was open matters
    // here.
    EXPECT_FALSE(form.Edit(copy, page));
    EXPECT_EQ(shown, titles[page]) << page;
  }
}

TEST(GlobalFormLocalModem, DetailsShowTogetherAndTheLinkSetsTheDefaults) {
  TGlobalForm form;
  ModalAnswers modals;
  // These six widgets are hidden until DetailsCheckBox is checked, and are hidden again when it is
  // cleared.
  const char* details[] = {"LocalIPLabel",   "LocalIPEdit",   "LocalDDLabel",
                           "LocalPortLabel", "LocalPortEdit", "LocalDefLabel"};
  TGlobal copy;
  copy.LocalSmsIP = "127.0.0.44";
  copy.LocalSmsPort = 4000;
  modals.When(&form, [&] {
    const auto* page = Control<QWidget>(form, "LocalSmsSheet");
    for (const char* name : details) {
      // isVisibleTo tests visibility relative to the sheet, which does not depend on whether the
      // sheet is on screen.
      EXPECT_FALSE(Control<QWidget>(form, name)->isVisibleTo(page)) << name;
    }
    Click(form, "DetailsCheckBox");
    for (const char* name : details) {
      EXPECT_TRUE(Control<QWidget>(form, name)->isVisibleTo(page)) << name;
    }
    EXPECT_EQ(Text(form, "LocalIPEdit"), "127.0.0.44");
    auto* link = Control<QLabel>(form, "LocalDefLabel");
    // Clicks 8 pixels in from the left, at half the label's height, to hit the link's text.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(8, link->height() / 2));
    EXPECT_EQ(Text(form, "LocalIPEdit"), "127.0.0.1");
    EXPECT_EQ(Text(form, "LocalPortEdit"), "3625");
    // Hiding the details keeps the values the link set, and OK stores them.
    Click(form, "DetailsCheckBox");
    EXPECT_FALSE(Control<QWidget>(form, "LocalDefLabel")->isVisibleTo(page));
    Click(form, "OKButton");
  });
  ASSERT_TRUE(form.Edit(copy, TGlobalForm::pgLocalSms));
  EXPECT_EQ(copy.LocalSmsIP, "127.0.0.1");
  EXPECT_EQ(copy.LocalSmsPort, 3625);
}

TEST(GlobalFormLocalModem, ModemConfigurationStartsTheGatewaysLinkOnlyWhereItExists) {
  ScratchFolder folder;
  // A path inside the scratch folder; at first nothing exists there.
  const std::string link = folder.File("Velmar SMS Send");
  // The form is given this path as the gateway shortcut that the modem button runs.
  TGlobalForm form(nullptr, QString::fromStdString(link));
  ModalAnswers modals;
  bool enabled = true;
  // Records whether the modem button is enabled and clicks it only when it is, then cancels the
  // dialog.
  auto look = [&] {
    enabled = Control<QPushButton>(form, "ModemButton")->isEnabled();
    if (enabled) {
      Click(form, "ModemButton");
    }
    Click(form, "CancelButton");
  };
  TGlobal copy;
  modals.When(&form, look);
  form.Edit(copy, TGlobalForm::pgLocalSms);
  EXPECT_FALSE(enabled) << "no gateway installed";

  // A shell script that writes its arguments, one per line, to the link's path plus ".args";
  // owner_all makes it executable.
  WriteText(link, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
  std::filesystem::permissions(link, std::filesystem::perms::owner_all);
  modals.When(&form, look);
  form.Edit(copy, TGlobalForm::pgLocalSms);
  EXPECT_TRUE(enabled);
  // The script runs as a separate process and may finish after Edit returns, so the check retries
  // until the arguments file matches.
  EXPECT_TRUE(Eventually([&] {
    return ReadText(link + ".args") == "-t\nGSM Modem Configuration\n";
  })) << ReadText(link + ".args");
}

// Catches what the dialog asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // Makes QDesktopServices hand http URLs to Open instead of a browser; the destructor removes the
  // handler so it does not outlive this object.
  UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open"); }
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
  std::vector<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

TEST(GlobalFormRemoteSms, WebPageOpensTheDeviceAsTyped) {
  UrlCatcher browser;
  TGlobalForm form;
  // The fields are set and the button clicked without Edit, so the dialog is never shown as a
  // modal.
  Type(form, "TsrSmsIPEdit", "127.0.0.1");
  Type(form, "TsrSmsPortEdit", "8081");
  Click(form, "Button1");
  ASSERT_EQ(browser.opened.size(), 1u);
  // The URL is built from the typed address and port, with /index2.htm appended.
  EXPECT_EQ(browser.opened[0].toString(), "http://127.0.0.1:8081/index2.htm");
}

// The simulator's SOAP SMS service answering with `rslt`; its port, and the line it prints
// for the SMS it queued.
class SimulatedGsmDevice {
 public:
  // Ports of 0 let the simulator choose its own; the SOAP port is then read from the line it
  // prints.
  explicit SimulatedGsmDevice(int rslt)
      : process_({KORVANE_DEVSIM_BINARY, "--generate", "1", "--no-stdin", "--no-coldstart",
                  "--search-port", "0", "--soap-port", "0", "--soap-result",
                  std::to_string(rslt)}) {
    port_ = Line(R"(soap sms on 127\.0\.0\.1:(\d+))");
  }
  QString Port() const { return QString::fromStdString(port_); }
  // The first group of the next printed line that matches `pattern` ("" when none comes).
  std::string Line(const std::string& pattern) {
    // regex_match must match the whole line, so ".* " allows any prefix ending in a blank before
    // the pattern.
    const std::regex wanted(".* " + pattern);
    std::string line;
    std::smatch match;
    // Lines that do not match are consumed and skipped, so each later call starts after the last
    // line read; when output ends, "" is returned.
    while (process_.ReadLine(line)) {
      if (std::regex_match(line, match, wanted)) {
        return match[1];
      }
    }
    return {};
  }

 private:
  ChildProcess process_;
  std::string port_;
};

class TestingSms : public ::testing::Test {
 protected:
  // Presses "Send Testing SMS..." for the device at 127.0.0.1:`port`, answering the prompt
  // with `number`; what came up meanwhile.
  std::vector<ShownModal> Send(TGlobalForm& target, const QString& port, const QString& number) {
    ModalAnswers answers;
    // Every input prompt is answered with `number`.
    answers.AnswerInputs(number);
    Type(target, "TsrSmsIPEdit", "127.0.0.1");
    Type(target, "TsrSmsPortEdit", port);
    Type(target, "TsrSmsServiceEdit", "service.xml");
    Click(target, "TestButton");
    // Returns every modal shown during the click, in order.
    return answers.Shown();
  }

  TGlobalForm form;
};

TEST_F(TestingSms, ReachesTheDeviceAndReportsItsAnswer) {
  struct Case {
    int rslt;
    const char* report;
  } const cases[] = {
      {1, "SMS sent successfully.\n\n(Rslt=1, ID=1)"},
      {0, "Sending SMS failed.\n\n(Rslt=0, ID=1)"},  // the device queued nothing
  };
  for (const Case& c : cases) {
    // A new simulator for each case, so each one sees only its own SMS.
    SimulatedGsmDevice device(c.rslt);
    const auto shown = Send(form, device.Port(), QStringLiteral("+420 777 456789"));
    ASSERT_GE(shown.size(), 2u) << c.rslt;
    EXPECT_EQ(shown.front().Kind, ShownModal::Input);
    EXPECT_EQ(shown.front().Title, "Testing SMS");
    EXPECT_TRUE(shown.front().Text.endsWith("\n\nTarged Number (e.g. +420777456789):"));
    EXPECT_EQ(shown.back().Kind, ShownModal::Message);
    EXPECT_EQ(shown.back().Text, c.report);
    // The simulator's line for SMS 1 shows that the number arrives as typed, spaces included,
    // along with the fixed testing text.
    EXPECT_EQ(
        device.Line(R"(soap sms 1 (.*))"),
        "queue GsmOut cmd SMS number \"+420 777 456789\" text \"Velmar Korvane testing SMS\"");
  }
}

TEST_F(TestingSms, AnUnreachableDeviceReportsTheFault) {
  // A port that nothing listens on, so the connection is refused and the report names that.
  const auto shown = Send(form, QString::number(FreePort()), QStringLiteral("+420777456789"));
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.back().Kind, ShownModal::Message);
  const QString& report = shown.back().Text;
  EXPECT_TRUE(report.startsWith("Sending SMS failed: ")) << report.toStdString();
  EXPECT_TRUE(report.contains("refused")) << report.toStdString();
}

TEST_F(TestingSms, NoNumberSendsNothing) {
  // Both an empty answer and a blank answer end after the prompt, with no message and nothing
  // sent.
  for (const QString& answer : {QString(), QStringLiteral("   ")}) {
    const auto shown = Send(form, QString::number(FreePort()), answer);
    ASSERT_EQ(shown.size(), 1u) << "only the prompt";
    EXPECT_EQ(shown[0].Kind, ShownModal::Input);
  }
}

// A device that takes the connection and never answers: the window stays responsive behind
// a busy box, and the time-out ends the wait.
TEST_F(TestingSms, ASilentDeviceKeepsTheWindowAliveAndTimesOut) {
  // Listens on localhost, but the test never reads from or answers any connection.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  // A one-second time-out replaces the form's default.
  TGlobalForm impatient(nullptr, TGlobalForm::DefaultSmsGatewayShortcut(), std::chrono::seconds(1));
  const auto start = std::chrono::steady_clock::now();
  const auto shown =
      Send(impatient, QString::number(silent.serverPort()), QStringLiteral("+420777456789"));
  // Finishing well under eight seconds shows that the one-second time-out ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  // Three modals in order: the number prompt, the busy box, and the failure message.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].Kind, ShownModal::Busy) << "events ran while the device was silent";
  EXPECT_EQ(shown[1].Text, "Sending testing SMS to +420777456789 ...");
  EXPECT_EQ(shown[2].Kind, ShownModal::Message);
  EXPECT_TRUE(shown[2].Text.startsWith("Sending SMS failed: ")) << shown[2].Text.toStdString();
}

}  // namespace
}  // namespace korvane::testing

#include "globalform_test.moc"
