// The password utility's only window: old password, new password twice, one button.
#pragma once

#include <QWidget>
#include <string>

#include "inifile.h"

class QLabel;
class QLineEdit;
class QPushButton;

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

 private:
  void ChangeButtonClick();

  TIniFile settings_;
  QLabel* label1_;
  QLineEdit* actualPassEdit_;
  QLabel* label2_;
  QLineEdit* newPassEdit_;
  QLabel* label3_;
  QLineEdit* renewPassEdit_;
  QPushButton* changeButton_;
};

}  // namespace korvane
