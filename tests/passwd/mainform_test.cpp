/*
 * Drives the password-change window through QTest and checks both what it shows and what it writes
 * to a settings file in a temporary folder. Change builds a fresh form for each attempt, types
 * into the three edits, clicks the button under a ModalWatcher and returns the boxes that
 * appeared. ShowedOnly then demands exactly one box with the expected icon, text, title and OK
 * button. ServiceAcceptsLogin replays the service's challenge and response against the stored key,
 * so tests show that a password really logs in rather than just that the file changed.
 * PasswordProgram runs the utility as a child process to cover its standard-input mode.
 */
#include "mainform.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "buildsettings.h"
#include "childprocess.h"
#include "inifile.h"
#include "passwd.h"
#include "qtwait.h"

namespace korvane {
namespace {

using testing::ModalWatcher;
using testing::ShownMessage;

constexpr char kUpdated[] = "Password was updated successfully!";
constexpr char kNotUpdated[] = "Password was not updated!";
constexpr char kEmpty[] = "Empty password is not allowed!";
constexpr char kSame[] =
    "Password was not updated! The administrator and operator passwords must differ.";

// The service's login check: its own answer under the stored key against the client's
// answer under the typed password.
bool ServiceAcceptsLogin(const std::string& settingsPath, const std::string& typed) {
  // Both sides answer the same challenge, so the outcome depends only on the stored key and the
  // key of the typed text.
  const std::string challenge = MakeChallenge(3, 1, 1);
  // On a fresh installation with no file, the key read here is expected to match
  // build::kDefaultPassword, as the first-install test asserts.
  const auto expected = MakeResponse(challenge, ReadPassword(TIniFile(settingsPath)));
  // has_value is checked first, so a service that cannot answer refuses the login instead of
  // matching an equally empty client answer.
  return expected.has_value() && expected == MakeResponse(challenge, PasswordKey(typed));
}

class MainFormTest : public ::testing::Test {
 protected:
  // Every test writes into this temporary folder, so a folder that cannot be created stops the
  // test before anything runs.
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

  // Korvane2_srv.ini inside the temporary folder. It does not exist until the form or a test
  // writes it.
  std::string SettingsPath() const { return folder_.filePath("Korvane2_srv.ini").toStdString(); }
  QByteArray SettingsText() const {
    QFile file(QString::fromStdString(SettingsPath()));
    // A missing or unreadable file reads as empty bytes. This lets tests compare before and after
    // even when nothing was ever written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  template <typename T>
  T* Control(TMainForm& form, const char* name) {
    T* control = form.findChild<T*>(name);
    // EXPECT rather than ASSERT, because a function returning a value cannot use ASSERT. A missing
    // object is reported by name, but the null pointer is still returned.
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  static void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    // keyClicks asserts on characters outside ASCII; those are sent one by one.
    for (const QChar c : text) {
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }

  // Types the three passwords, presses the button and returns the boxes it showed. With
  // `asOperator` the user chooses the operator's password first.
  std::vector<ShownMessage> Change(const QString& actual, const QString& newPassword,
                                   const QString& renew, const std::string& settingsPath = {},
                                   bool asOperator = false) {
    // A new form for each call reads the settings file afresh, so each change starts from what the
    // previous one stored.
    TMainForm form(settingsPath.empty() ? SettingsPath() : settingsPath);
    form.show();
    // The role is chosen before typing, because switching roles changes what the first edit asks
    // for.
    if (asOperator) {
      QTest::mouseClick(Control<QRadioButton>(form, "OperatorRadio"), Qt::LeftButton);
    }
    Type(Control<QLineEdit>(form, "ActualPassEdit"), actual);
    Type(Control<QLineEdit>(form, "NewPassEdit"), newPassword);
    Type(Control<QLineEdit>(form, "RenewPassEdit"), renew);
    // The watcher exists before the click so it can see the boxes the click opens. MessageBoxes
    // hands them back afterwards.
    ModalWatcher catcher;
    QTest::mouseClick(Control<QPushButton>(form, "ChangeButton"), Qt::LeftButton);
    // The edits are left as they were, whatever the outcome.
    EXPECT_EQ(Control<QLineEdit>(form, "ActualPassEdit")->text(), actual);
    EXPECT_EQ(Control<QLineEdit>(form, "NewPassEdit")->text(), newPassword);
    EXPECT_EQ(Control<QLineEdit>(form, "RenewPassEdit")->text(), renew);
    return catcher.MessageBoxes();
  }

  // True when the change showed exactly one box, of `icon` with `text`.
  static bool ShowedOnly(const std::vector<ShownMessage>& shown, QMessageBox::Icon icon,
                         const QString& text) {
    // Requiring exactly one box fails any path that shows a second one, such as an error followed
    // by a success.
    return shown.size() == 1 && shown[0].icon == icon && shown[0].text == text &&
           shown[0].title == TMainForm::kApplicationTitle && shown[0].buttons == QMessageBox::Ok;
  }

  QTemporaryDir folder_;
};

TEST_F(MainFormTest, ShowsTheControlsWithTheirCaptionsTopToBottom) {
  TMainForm form(SettingsPath());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.objectName(), "TMainForm");
  EXPECT_EQ(form.windowTitle(), "Change Password");

  struct Expected {
    const char* name;
    const char* text;
  } controls[] = {
      {"Label1", "Enter old password:"},
      {"ActualPassEdit", ""},
      {"Label2", "Enter new password:"},
      {"NewPassEdit", ""},
      {"Label3", "Re-enter new password to confirmation:"},
      {"RenewPassEdit", ""},
      {"ChangeButton", "&Change password"},
  };
  // Starting at -1 lets a first control at y = 0 pass. Each later control must sit strictly lower,
  // which checks the top-to-bottom order of the table.
  int previousTop = -1;
  for (const auto& c : controls) {
    auto* widget = Control<QWidget>(form, c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_GT(widget->y(), previousTop) << c.name;
    previousTop = widget->y();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), c.text) << c.name;
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), c.text) << c.name;
    } else {
      auto* edit = qobject_cast<QLineEdit*>(widget);
      ASSERT_NE(edit, nullptr) << c.name;
      // Every edit masks its input, and the style draws '*' as the masking character.
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << c.name;
      EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit), '*')
          << c.name;
    }
  }
  // A dialog border: the window cannot be resized.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());

  // A tolerance of one pixel in total allows for rounding when the free space around the frame has
  // an odd size.
  form.CenterOnScreen();
  const QPoint offset = form.frameGeometry().center() -
                        QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 1) << offset.x() << "," << offset.y();
}

TEST_F(MainFormTest, FreshInstallationAcceptsTheDefaultPasswordAndStoresTheNewOne) {
  // No settings file yet, so the login check has to fall back to the default password.
  ASSERT_FALSE(QFile::exists(QString::fromStdString(SettingsPath())));
  ASSERT_TRUE(ServiceAcceptsLogin(SettingsPath(), build::kDefaultPassword));

  EXPECT_TRUE(ShowedOnly(Change(build::kDefaultPassword, "s3cret", "s3cret"),
                         QMessageBox::Information, kUpdated));
  // The stored key is written under a [GENERAL] section as its first entry.
  EXPECT_TRUE(SettingsText().startsWith("[GENERAL]\nPassword="));
  EXPECT_EQ(ReadPassword(TIniFile(SettingsPath())), PasswordKey("s3cret"));
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), "s3cret"));
  // After the change, the default password no longer logs in.
  EXPECT_FALSE(ServiceAcceptsLogin(SettingsPath(), build::kDefaultPassword));

  // The new password is now the old one; the default no longer is.
  EXPECT_TRUE(ShowedOnly(Change(build::kDefaultPassword, "other", "other"), QMessageBox::Critical,
                         kNotUpdated));
  EXPECT_TRUE(ShowedOnly(Change("s3cret", "other", "other"), QMessageBox::Information, kUpdated));
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), "other"));
}

TEST_F(MainFormTest, EveryFailureShowsItsMessageAndLeavesTheFileAsItWas) {
  {
    // The file also carries an unrelated key, so "unchanged" covers entries the form does not own
    // as well.
    TIniFile ini(SettingsPath());
    ASSERT_TRUE(ini.WriteInteger("GENERAL", "SnmpPort", 1162));
    ASSERT_TRUE(WritePassword(ini, PasswordKey("Current")));
  }
  // A byte-for-byte snapshot: every failing case below must leave the file exactly like this.
  const QByteArray before = SettingsText();
  // An empty new password gets a warning before the old password is checked, so even a wrong old
  // password gets kEmpty. The other rows fail on a wrong, wrongly cased or empty old password, or
  // on a confirmation that differs in case or is empty.
  struct Case {
    const char* actual;
    const char* newPassword;
    const char* renew;
    QMessageBox::Icon icon;
    const char* message;
  } cases[] = {
      {"Current", "", "", QMessageBox::Warning, kEmpty},
      {"wrong", "", "", QMessageBox::Warning, kEmpty},
      {"wrong", "next", "next", QMessageBox::Critical, kNotUpdated},
      {"current", "next", "next", QMessageBox::Critical, kNotUpdated},
      {"", "next", "next", QMessageBox::Critical, kNotUpdated},
      {"Current", "next", "Next", QMessageBox::Critical, kNotUpdated},
      {"Current", "next", "", QMessageBox::Critical, kNotUpdated},
      {"wrong", "next", "other", QMessageBox::Critical, kNotUpdated},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(ShowedOnly(Change(c.actual, c.newPassword, c.renew), c.icon, c.message))
        << c.actual << " / " << c.newPassword << " / " << c.renew;
    EXPECT_EQ(SettingsText(), before) << c.actual << " / " << c.newPassword;
  }
  // After all eight failures, the original password still logs in.
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), "Current"));
}

TEST_F(MainFormTest, ALongPasswordIsStoredAsItsFirstSixteenBytes) {
  // 26 letters, of which only the first 16, "abcdefghijklmnop", are kept.
  const QString full = "abcdefghijklmnopqrstuvwxyz";
  const QString first16 = full.left(16);
  EXPECT_TRUE(
      ShowedOnly(Change(build::kDefaultPassword, full, full), QMessageBox::Information, kUpdated));
  // PasswordText turns the stored key back into text, giving the 16-byte prefix.
  EXPECT_EQ(PasswordText(ReadPassword(TIniFile(SettingsPath()))), first16.toStdString());

  // Logins cut to 16 bytes as well: the full text and its first 16 bytes both log in.
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), full.toStdString()));
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), first16.toStdString()));
  EXPECT_FALSE(ServiceAcceptsLogin(SettingsPath(), full.left(15).toStdString()));

  // The old-password check compares the 16 stored bytes, nothing more and nothing less.
  EXPECT_TRUE(ShowedOnly(Change(full, "x", "x"), QMessageBox::Critical, kNotUpdated));
  EXPECT_TRUE(ShowedOnly(Change(full.left(15), "x", "x"), QMessageBox::Critical, kNotUpdated));
  // Only the exact 16-byte prefix passes as the old password. The full 26 letters are refused
  // here, although the same text logs in.
  EXPECT_TRUE(ShowedOnly(Change(first16, "x", "x"), QMessageBox::Information, kUpdated));
}

TEST_F(MainFormTest, APasswordOfExactlySixteenBytesIsComparedAsSixteenBytes) {
  // In UTF-8, "Grüße, Jürgen" is 16 bytes, since ü and ß take two bytes each. Both passwords
  // therefore sit exactly at the limit.
  for (const QString& password :
       {QString("exactly16bytes!!"), QString::fromUtf8("Grüße, Jürgen")}) {
    ASSERT_TRUE(ShowedOnly(Change(build::kDefaultPassword, password, password),
                           QMessageBox::Information, kUpdated));
    EXPECT_EQ(ReadPassword(TIniFile(SettingsPath())), PasswordKey(password.toStdString()));
    // Dropping the last character and adding one more both fail the old-password check.
    EXPECT_TRUE(
        ShowedOnly(Change(password.chopped(1), "x", "x"), QMessageBox::Critical, kNotUpdated));
    EXPECT_TRUE(ShowedOnly(Change(password + "!", "x", "x"), QMessageBox::Critical, kNotUpdated));
    // Going back to the default prepares the next pass of the loop, which starts from
    // build::kDefaultPassword.
    EXPECT_TRUE(ShowedOnly(Change(password, build::kDefaultPassword, build::kDefaultPassword),
                           QMessageBox::Information, kUpdated));
  }
}

TEST_F(MainFormTest, APasswordCutInsideACharacterIsConfirmedWithThatCharacterTyped) {
  // 15 ASCII bytes and a two-byte character: the stored key ends with half of it.
  const QString password = QString::fromUtf8("abcdefghijklmnoü");
  ASSERT_TRUE(ShowedOnly(Change(build::kDefaultPassword, password, password),
                         QMessageBox::Information, kUpdated));
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), password.toStdString()));
  // The first 15 bytes alone lack the stored half of ü, so they do not log in.
  EXPECT_FALSE(ServiceAcceptsLogin(SettingsPath(), "abcdefghijklmno"));

  EXPECT_TRUE(ShowedOnly(Change("abcdefghijklmno", "x", "x"), QMessageBox::Critical, kNotUpdated));
  // As with the 26 letters, text that only shares its first 16 bytes with the stored key is
  // refused as the old password.
  EXPECT_TRUE(ShowedOnly(Change(password + "x", "x", "x"), QMessageBox::Critical, kNotUpdated));
  // The password exactly as it was typed, 17 bytes in UTF-8, is accepted, because it ends with the
  // whole character that was cut.
  EXPECT_TRUE(ShowedOnly(Change(password, "x", "x"), QMessageBox::Information, kUpdated));
}

TEST_F(MainFormTest, StoringTheSamePasswordTwiceGivesDifferentText) {
  ASSERT_TRUE(ShowedOnly(Change(build::kDefaultPassword, "same", "same"), QMessageBox::Information,
                         kUpdated));
  const QByteArray first = SettingsText();
  ASSERT_TRUE(ShowedOnly(Change("same", "same", "same"), QMessageBox::Information, kUpdated));
  // Storing the same password twice gives different file text while login still succeeds. The
  // stored form therefore changes with every write.
  EXPECT_NE(SettingsText(), first);
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), "same"));
}

TEST_F(MainFormTest, ASettingsFileThatCannotBeWrittenShowsAnErrorAndChangesNothing) {
  // A path inside a folder that does not exist makes the write fail.
  const std::string unwritable = folder_.filePath("no-such-folder/Korvane2_srv.ini").toStdString();
  const auto shown = Change(build::kDefaultPassword, "next", "next", unwritable);
  EXPECT_TRUE(ShowedOnly(shown, QMessageBox::Critical,
                         QString::fromStdString("Unable to write to " + unwritable)));
  // No partial file is created.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(unwritable)));
}

// The operator's password is set with the administrator's; the two never match, as a login
// tries the administrator's first.
TEST_F(MainFormTest, TheOperatorPasswordIsSetWithTheAdministratorsAndDiffersFromIt) {
  {
    // The caption of the first label follows the chosen role.
    TMainForm form(SettingsPath());
    auto* label = Control<QLabel>(form, "Label1");
    QTest::mouseClick(Control<QRadioButton>(form, "OperatorRadio"), Qt::LeftButton);
    EXPECT_EQ(label->text(), "Enter administrator password:");
    QTest::mouseClick(Control<QRadioButton>(form, "AdministratorRadio"), Qt::LeftButton);
    EXPECT_EQ(label->text(), "Enter old password:");
  }
  // The administrator password is set first. The operator password is then changed by typing the
  // administrator's as the old password.
  ASSERT_TRUE(ShowedOnly(Change(build::kDefaultPassword, "admin-pw", "admin-pw"),
                         QMessageBox::Information, kUpdated));
  const auto asOperator = [&](const char* actual, const char* next) {
    return Change(actual, next, next, {}, true);
  };
  EXPECT_TRUE(ShowedOnly(asOperator("wrong", "watch-pw"), QMessageBox::Critical, kNotUpdated));
  // Giving the operator the administrator's own password is refused with kSame, and no operator
  // key is stored.
  EXPECT_TRUE(ShowedOnly(asOperator("admin-pw", "admin-pw"), QMessageBox::Critical, kSame));
  EXPECT_EQ(ReadStoredPassword(TIniFile(SettingsPath()), kOperatorPasswordKeyName), std::nullopt);
  EXPECT_TRUE(ShowedOnly(asOperator("admin-pw", "watch-pw"), QMessageBox::Information, kUpdated));
  EXPECT_EQ(ReadStoredPassword(TIniFile(SettingsPath()), kOperatorPasswordKeyName),
            PasswordKey("watch-pw"));
  EXPECT_EQ(ReadPassword(TIniFile(SettingsPath())), PasswordKey("admin-pw"));
  // The reverse is refused too: the administrator cannot take the operator's password.
  EXPECT_TRUE(ShowedOnly(Change("admin-pw", "watch-pw", "watch-pw"), QMessageBox::Critical, kSame))
      << "nor the administrator's the operator's";
}

// Without a window: the new password from standard input, for servers without a display.
class PasswordProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  std::string Home() const { return folder_.path().toStdString(); }
  // Runs the password binary with KORVANE_HOME pointing at the temporary folder. QT_QPA_PLATFORM
  // names no real platform, so a successful run shows the standard-input path needs no display.
  testing::RunResult Run(std::vector<std::string> arguments, const std::string& input) {
    arguments.insert(arguments.begin(), KORVANE_PASSWD_BINARY);
    testing::ChildProcess::Options options;
    options.Environment = {"KORVANE_HOME=" + Home(), "QT_QPA_PLATFORM=none-such"};
    options.Input = testing::ChildProcess::Stream::kPipe;
    options.Errors = testing::ChildProcess::Stream::kPipe;
    testing::ChildProcess program(arguments, options);
    program.Write(input);
    // Closing the input gives the program end-of-file right after the text it was given.
    program.CloseInput();
    testing::RunResult result;
    result.ExitCode = program.WaitForExit();
    result.Out = program.Output();
    result.Err = program.Errors();
    return result;
  }
  TPasswordKey Stored(const char* key) const {
    // A missing key reads as a default TPasswordKey, so the EXPECT_EQ comparisons still work.
    return ReadStoredPassword(TIniFile(Home() + "/Korvane2_srv.ini"), key).value_or(TPasswordKey{});
  }
  QTemporaryDir folder_;
};

// The "watch-pw\r\n" row shows that a trailing carriage return is stripped along with the newline,
// since the stored key equals PasswordKey("watch-pw"). Refusals exit with 1 and unknown options
// with 2.
TEST_F(PasswordProgram, StandardInputSetsEitherPasswordWithoutAWindow) {
  const struct {
    std::vector<std::string> arguments;
    const char* input;
    int exitCode;
    const char* says;
  } cases[] = {
      {{"--stdin"}, "admin-pw\n", 0, "Password was updated successfully!"},
      {{"--operator", "--stdin"}, "watch-pw\r\n", 0, "Password was updated successfully!"},
      {{"--stdin", "--operator"}, "admin-pw\n", 1, "passwords must differ"},
      {{"--stdin"}, "\n", 1, "Empty password is not allowed!"},
      // Qt's own options never reach Qt: the program takes no argument it does not know.
      {{"-platformpluginpath", "/tmp"}, "", 2, "unknown option -platformpluginpath"},
      {{"--stdin", "-platform", "offscreen"}, "x\n", 2, "unknown option -platform"},
  };
  for (const auto& c : cases) {
    const testing::RunResult result = Run(c.arguments, c.input);
    EXPECT_EQ(result.ExitCode, c.exitCode) << c.arguments[0] << " " << c.input;
    EXPECT_NE((result.Out + result.Err).find(c.says), std::string::npos)
        << result.Out << result.Err;
  }
  // Only the first two rows succeed. The later refusals leave both stored keys as those rows set
  // them.
  EXPECT_EQ(Stored(kPasswordKeyName), PasswordKey("admin-pw"));
  EXPECT_EQ(Stored(kOperatorPasswordKeyName), PasswordKey("watch-pw"));
}

// Run as root on the service's fresh folder, it leaves a file the service's user can read.
TEST_F(PasswordProgram, RunAsRootOnAFreshFolderLeavesAFileTheServiceCanRead) {
  // Handing the folder to another user needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, as the password utility runs on an installed service";
  }
  // The folder goes to uid and gid 65534 before the root run. The file is then read back as that
  // user through setpriv, and a successful read shows the new file is readable by the folder's
  // owner.
  ASSERT_EQ(::chown(Home().c_str(), 65534, 65534), 0);
  ASSERT_EQ(Run({"--stdin"}, "rack-room-7\n").ExitCode, 0);
  const testing::RunResult read =
      testing::RunToEnd({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "cat",
                         Home() + "/Korvane2_srv.ini"});
  EXPECT_EQ(read.ExitCode, 0) << read.Err;
  EXPECT_NE(read.Out.find("Password="), std::string::npos);
}

}  // namespace
}  // namespace korvane
