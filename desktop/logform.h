// The activity log window of the desktop programs: the lines that the service sends to every
// connection, newest last. Not modal and resizable; closing it only hides it. GUI thread only.
#pragma once

#include <QWidget>
#include <memory>

class QListWidget;

namespace Ui {
class TLogForm;
}

namespace korvane {

class TLogForm : public QWidget {
  Q_OBJECT

 public:
  // A top-level window; `owner` (if any) only parents it for lifetime.
  explicit TLogForm(QWidget* owner = nullptr);
  ~TLogForm() override;

  // Appends `line` and keeps it in view; the list stays bounded (see AppendLogLine).
  void AddLine(const QString& line);
  QListWidget& List() const;

 signals:
  // The window was hidden by its close button.
  void Hidden();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<Ui::TLogForm> ui_;
};

}  // namespace korvane
