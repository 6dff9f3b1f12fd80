#include "mainform.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buildsettings.h"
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

// The service's login check: its own answer under the stored key against the client's
// answer under the typed password.
bool ServiceAcceptsLogin(const std::string& settingsPath, const std::string& typed) {
  const std::string challenge = MakeChallenge(3, 1, 1);
  const auto expected = MakeResponse(challenge, ReadPassword(TIniFile(settingsPath)));
  return expected.has_value() && expected == MakeResponse(challenge, PasswordKey(typed));
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

  std::string SettingsPath() const { return folder_.filePath("Korvane2_srv.ini").toStdString(); }
  QByteArray SettingsText() const {
    QFile file(QString::fromStdString(SettingsPath()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  template <typename T>
  T* Control(TMainForm& form, const char* name) {
    T* control = form.findChild<T*>(name);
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

  // Types the three passwords, presses the button and returns the boxes it showed.
  std::vector<ShownMessage> Change(const QString& actual, const QString& newPassword,
                                   const QString& renew, const std::string& settingsPath = {}) {
    TMainForm form(settingsPath.empty() ? SettingsPath() : settingsPath);
    form.show();
    Type(Control<QLineEdit>(form, "ActualPassEdit"), actual);
    Type(Control<QLineEdit>(form, "NewPassEdit"), newPassword);
    Type(Control<QLineEdit>(form, "RenewPassEdit"), renew);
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
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << c.name;
      EXPECT_EQ(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit), '*')
          << c.name;
    }
  }
  // A dialog border: the window cannot be resized.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());

  form.CenterOnScreen();
  const QPoint offset = form.frameGeometry().center() -
                        QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 1) << offset.x() << "," << offset.y();
}

TEST_F(MainFormTest, FreshInstallationAcceptsTheDefaultPasswordAndStoresTheNewOne) {
  ASSERT_FALSE(QFile::exists(QString::fromStdString(SettingsPath())));
  ASSERT_TRUE(ServiceAcceptsLogin(SettingsPath(), build::kDefaultPassword));

  EXPECT_TRUE(ShowedOnly(Change(build::kDefaultPassword, "s3cret", "s3cret"),
                         QMessageBox::Information, kUpdated));
  EXPECT_TRUE(SettingsText().startsWith("[GENERAL]\nPassword="));
  EXPECT_EQ(ReadPassword(TIniFile(SettingsPath())), PasswordKey("s3cret"));
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), "s3cret"));
  EXPECT_FALSE(ServiceAcceptsLogin(SettingsPath(), build::kDefaultPassword));

  // The new password is now the old one; the default no longer is.
  EXPECT_TRUE(ShowedOnly(Change(build::kDefaultPassword, "other", "other"), QMessageBox::Critical,
                         kNotUpdated));
  EXPECT_TRUE(ShowedOnly(Change("s3cret", "other", "other"), QMessageBox::Information, kUpdated));
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), "other"));
}

TEST_F(MainFormTest, EveryFailureShowsItsMessageAndLeavesTheFileAsItWas) {
  {
    TIniFile ini(SettingsPath());
    ASSERT_TRUE(ini.WriteInteger("GENERAL", "SnmpPort", 1162));
    ASSERT_TRUE(WritePassword(ini, PasswordKey("Current")));
  }
  const QByteArray before = SettingsText();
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
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), "Current"));
}

TEST_F(MainFormTest, ALongPasswordIsStoredAsItsFirstSixteenBytes) {
  const QString full = "abcdefghijklmnopqrstuvwxyz";
  const QString first16 = full.left(16);
  EXPECT_TRUE(
      ShowedOnly(Change(build::kDefaultPassword, full, full), QMessageBox::Information, kUpdated));
  EXPECT_EQ(PasswordText(ReadPassword(TIniFile(SettingsPath()))), first16.toStdString());

  // Logins cut to 16 bytes as well: the full text and its first 16 bytes both log in.
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), full.toStdString()));
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), first16.toStdString()));
  EXPECT_FALSE(ServiceAcceptsLogin(SettingsPath(), full.left(15).toStdString()));

  // The old-password check compares the 16 stored bytes, nothing more and nothing less.
  EXPECT_TRUE(ShowedOnly(Change(full, "x", "x"), QMessageBox::Critical, kNotUpdated));
  EXPECT_TRUE(ShowedOnly(Change(full.left(15), "x", "x"), QMessageBox::Critical, kNotUpdated));
  EXPECT_TRUE(ShowedOnly(Change(first16, "x", "x"), QMessageBox::Information, kUpdated));
}

TEST_F(MainFormTest, APasswordOfExactlySixteenBytesIsComparedAsSixteenBytes) {
  for (const QString& password :
       {QString("exactly16bytes!!"), QString::fromUtf8("Grüße, Jürgen")}) {
    ASSERT_TRUE(ShowedOnly(Change(build::kDefaultPassword, password, password),
                           QMessageBox::Information, kUpdated));
    EXPECT_EQ(ReadPassword(TIniFile(SettingsPath())), PasswordKey(password.toStdString()));
    EXPECT_TRUE(
        ShowedOnly(Change(password.chopped(1), "x", "x"), QMessageBox::Critical, kNotUpdated));
    EXPECT_TRUE(ShowedOnly(Change(password + "!", "x", "x"), QMessageBox::Critical, kNotUpdated));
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
  EXPECT_FALSE(ServiceAcceptsLogin(SettingsPath(), "abcdefghijklmno"));

  EXPECT_TRUE(ShowedOnly(Change("abcdefghijklmno", "x", "x"), QMessageBox::Critical, kNotUpdated));
  EXPECT_TRUE(ShowedOnly(Change(password + "x", "x", "x"), QMessageBox::Critical, kNotUpdated));
  EXPECT_TRUE(ShowedOnly(Change(password, "x", "x"), QMessageBox::Information, kUpdated));
}

TEST_F(MainFormTest, StoringTheSamePasswordTwiceGivesDifferentText) {
  ASSERT_TRUE(ShowedOnly(Change(build::kDefaultPassword, "same", "same"), QMessageBox::Information,
                         kUpdated));
  const QByteArray first = SettingsText();
  ASSERT_TRUE(ShowedOnly(Change("same", "same", "same"), QMessageBox::Information, kUpdated));
  EXPECT_NE(SettingsText(), first);
  EXPECT_TRUE(ServiceAcceptsLogin(SettingsPath(), "same"));
}

TEST_F(MainFormTest, ASettingsFileThatCannotBeWrittenShowsAnErrorAndChangesNothing) {
  const std::string unwritable = folder_.filePath("no-such-folder/Korvane2_srv.ini").toStdString();
  const auto shown = Change(build::kDefaultPassword, "next", "next", unwritable);
  EXPECT_TRUE(ShowedOnly(shown, QMessageBox::Critical,
                         QString::fromStdString("Unable to write to " + unwritable)));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(unwritable)));
}

}  // namespace
}  // namespace korvane
