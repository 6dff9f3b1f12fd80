// The connection dialog ("Remote Korvane Service"): the service on this computer or on
// another one. Created once by the main window and kept; it remembers what was last chosen.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "connectionchooser.h"

namespace Ui {
class TSettingsForm;
}

namespace korvane {

class TSettingsForm : public QDialog, public TConnectionChooser {
  Q_OBJECT

 public:
  using TLogLine = std::function<void(const QString& line)>;

  static constexpr char kLocalAddress[] = "127.0.0.1";

  // `settingsPath`: the client settings file written when the user agrees to store the
  // choice; `logLine` adds a line to the owner's log (may be empty).
  explicit TSettingsForm(QWidget* parent, std::string settingsPath, TLogLine logLine = {});
  ~TSettingsForm() override;

  // "Local Machine" is checked exactly when the address is 127.0.0.1; the port goes to that
  // choice's port edit, the address to the remote address edit.
  void Load(const TTarget& current) override;
  // Cancel leaves the dialog as it was before it opened. GUI thread only.
  bool Choose(TTarget& chosen) override;

 private:
  struct TShown {
    bool Local = true;
    QString LocalPort;
    QString RemoteAddress;
    QString RemotePort;
  };
  TShown Shown() const;
  void Show(const TShown& shown);
  void FollowChoice();
  void Store(const TTarget& target);

  std::unique_ptr<Ui::TSettingsForm> ui_;
  std::string settingsPath_;
  TLogLine logLine_;
};

}  // namespace korvane
