// The activity log window of the desktop programs: the lines that the service sends to every
// connection, newest last (see TLogView). Not modal and resizable; closing it only hides it.
// It opens within the screen's free area, never under a desktop panel. GUI thread only.
#pragma once

#include <QWidget>
#include <memory>

class QListWidget;

namespace Ui {
class TLogForm;
}

namespace korvane {

class TLogView;

class TLogForm : public QWidget {
  Q_OBJECT

 public:
  // A top-level window; `owner` (if any) only parents it for lifetime.
  explicit TLogForm(QWidget* owner = nullptr);
  ~TLogForm() override;

  // Appends `line` (see TLogView::AddLine).
  void AddLine(const QString& line);
  TLogView& View() const;
  QListWidget& List() const;

 signals:
  // The window was hidden by its close button.
  void Hidden();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::TLogForm> ui_;
};

}  // namespace korvane
