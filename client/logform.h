// The activity log window: the same lines as the main window's log, in a window of its own
// that the user sizes. Closing it only hides it. GUI thread only.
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
  // A top-level window; `owner` only parents it for lifetime.
  explicit TLogForm(QWidget* owner);
  ~TLogForm() override;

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
