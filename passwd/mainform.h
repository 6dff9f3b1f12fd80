// The password utility's only window: whose password (the administrator's or the
// operator's), old password, new password twice, one button.
#pragma once

#include <QWidget>
#include <string>

#include "inifile.h"
#include "passwordchange.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace korvane {

// Owns its controls through Qt parenthood and reads and writes the stored password of the
// settings file at `settingsPath`. GUI thread only.
class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // Title of the message boxes, the program's name for its users.
  static constexpr char kApplicationTitle[] = "Change password";

  explicit TMainForm(std::string settingsPath, QWidget* parent = nullptr);

  void CenterOnScreen();
  // Whose password the window changes; the administrator's at first.
  void SetRole(TPasswordRole role);
  TPasswordRole Role() const;

 private:
  void ChangeButtonClick();
  void RoleChanged();

  TIniFile settings_;
  QLabel* roleLabel_;
  QRadioButton* administratorRadio_;
  QRadioButton* operatorRadio_;
  QLabel* label1_;
  QLineEdit* actualPassEdit_;
  QLabel* label2_;
  QLineEdit* newPassEdit_;
  QLabel* label3_;
  QLineEdit* renewPassEdit_;
  QPushButton* changeButton_;
};

}  // namespace korvane
