/*
 * Builds the password utility's window and turns a press of its button into a call to
 * ChangeStoredPassword, whose result is shown in a message box. The constructor creates every
 * control as a child of the form, so Qt parenthood frees them with it. It lays them out in one
 * column and wires two signals: the button runs ChangeButtonClick, and toggling the operator radio
 * runs RoleChanged. Role is read from the radio buttons at each press, so both SetRole before
 * show() and a user's click take effect.
 */
#include "mainform.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "passwordchange.h"

namespace korvane {
namespace {

// Each password field masks its text and is at least 260 pixels wide, so the fixed-size window
// never shrinks below that.
QLineEdit* MakePasswordEdit(const char* objectName, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(objectName);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMinimumWidth(260);
  return edit;
}

QLabel* MakeLabel(const char* objectName, const char* text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(objectName);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

// Qt::Dialog gives the window a dialog's decorations, and MSWindowsFixedSizeDialogHint asks for a
// border that cannot be resized on Windows.
TMainForm::TMainForm(std::string settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      settings_(std::move(settingsPath)) {
  setObjectName("TMainForm");
  setWindowTitle("Change Password");
  // Every typed character shows as "*", whatever the style would choose.
  setStyleSheet("QLineEdit { lineedit-password-character: 42; }");

  actualPassEdit_ = MakePasswordEdit("ActualPassEdit", this);
  newPassEdit_ = MakePasswordEdit("NewPassEdit", this);
  renewPassEdit_ = MakePasswordEdit("RenewPassEdit", this);
  label1_ = MakeLabel("Label1", "Enter old password:", actualPassEdit_, this);
  label2_ = MakeLabel("Label2", "Enter new password:", newPassEdit_, this);
  label3_ = MakeLabel("Label3", "Re-enter new password to confirmation:", renewPassEdit_, this);
  roleLabel_ = new QLabel("Password of:", this);
  roleLabel_->setObjectName("RoleLabel");
  administratorRadio_ = new QRadioButton("&Administrator", this);
  administratorRadio_->setObjectName("AdministratorRadio");
  // Administrator is checked at first, so Role() returns it until SetRole or a click changes it.
  administratorRadio_->setChecked(true);
  operatorRadio_ = new QRadioButton("&Operator", this);
  operatorRadio_->setObjectName("OperatorRadio");
  changeButton_ = new QPushButton("&Change password", this);
  changeButton_->setObjectName("ChangeButton");
  // As the default button, it is pressed by Enter in any of the fields.
  changeButton_->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  auto* roleRow = new QHBoxLayout;
  roleRow->addWidget(roleLabel_);
  roleRow->addWidget(administratorRadio_);
  roleRow->addWidget(operatorRadio_);
  roleRow->addStretch();
  layout->addLayout(roleRow);
  layout->addSpacing(6);
  layout->addWidget(label1_);
  layout->addWidget(actualPassEdit_);
  layout->addSpacing(6);
  layout->addWidget(label2_);
  layout->addWidget(newPassEdit_);
  layout->addSpacing(6);
  layout->addWidget(label3_);
  layout->addWidget(renewPassEdit_);
  layout->addSpacing(12);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(changeButton_);
  buttonRow->addStretch();
  layout->addLayout(buttonRow);
  // A dialog border: the window keeps the size of its contents.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(changeButton_, &QPushButton::clicked, this, &TMainForm::ChangeButtonClick);
  // Only the operator radio is connected: the two buttons are exclusive, so its toggled signal
  // fires on every change of role, in either direction.
  connect(operatorRadio_, &QRadioButton::toggled, this, &TMainForm::RoleChanged);
}

// QRadioButton is auto-exclusive among siblings, so checking one unchecks the other. The operator
// radio's toggled signal then updates the first label.
void TMainForm::SetRole(TPasswordRole role) {
  (role == TPasswordRole::Operator ? operatorRadio_ : administratorRadio_)->setChecked(true);
}

TPasswordRole TMainForm::Role() const {
  return operatorRadio_->isChecked() ? TPasswordRole::Operator : TPasswordRole::Administrator;
}

void TMainForm::RoleChanged() {
  // The administrator's password authorises a change of either password.
  label1_->setText(Role() == TPasswordRole::Operator ? "Enter administrator password:"
                                                     : "Enter old password:");
}

// adjustSize runs first so that frameGeometry reflects the laid-out size. With no primary screen
// the window stays where it is.
void TMainForm::CenterOnScreen() {
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();  // with the window manager's decorations, once shown
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

// toStdString hands the three fields over as UTF-8. The fields are not cleared after any result,
// so a user can correct them and press again.
void TMainForm::ChangeButtonClick() {
  const auto result = ChangeStoredPassword(settings_, Role(), actualPassEdit_->text().toStdString(),
                                           newPassEdit_->text().toStdString(),
                                           renewPassEdit_->text().toStdString());
  const QString title = QString::fromUtf8(kApplicationTitle);
  // Each TChangeResult value gets its own box: a warning for an empty new password, and a critical
  // box for a refusal or a failed write.
  switch (result) {
    case TChangeResult::Updated:
      QMessageBox::information(this, title, "Password was updated successfully!");
      break;
    case TChangeResult::EmptyPassword:
      QMessageBox::warning(this, title, "Empty password is not allowed!");
      break;
    case TChangeResult::NotUpdated:
      QMessageBox::critical(this, title, "Password was not updated!");
      break;
    case TChangeResult::SameAsOther:
      QMessageBox::critical(this, title,
                            "Password was not updated! The administrator and operator passwords "
                            "must differ.");
      break;
    case TChangeResult::WriteFailed:
      QMessageBox::critical(this, title,
                            "Unable to write to " + QString::fromStdString(settings_.Path()));
      break;
  }
}

}  // namespace korvane
