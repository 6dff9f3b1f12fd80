#include "testsmsrunner.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <exception>
#include <system_error>
#include <thread>

namespace korvane {
namespace {

// A busy indicator that stays up until its owner closes it: neither Escape nor the window's
// close button may end the wait early, since the worker still writes the outcome.
class TBusyBox : public QDialog {
 public:
  TBusyBox(QWidget* parent, const QString& text) : QDialog(parent) {
    setObjectName(QStringLiteral("TestSmsBusyBox"));
    setWindowTitle(QStringLiteral("Testing SMS"));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("TestSmsBusyLabel"));
    layout->addWidget(label);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // no known end: an endless busy bar
    bar->setTextVisible(false);
    layout->addWidget(bar);
  }
  void Finish() { done(Accepted); }

 protected:
  void reject() override {}
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

TSoapSmsOutcome Failure(const char* what) {
  TSoapSmsOutcome outcome;
  outcome.Kind = TSoapSmsOutcome::Exception;
  outcome.Fault = what;
  return outcome;
}

}  // namespace

TSoapSmsOutcome TTestSmsRunner::Run(QWidget* parent, const std::string& endpoint,
                                    const std::string& number, const std::string& text) const {
  TBusyBox box(parent,
               QStringLiteral("Sending testing SMS to %1 ...").arg(QString::fromStdString(number)));
  QEventLoop loop;
  TSoapSmsOutcome outcome;
  // The worker writes `outcome` and then asks the GUI thread to leave the loop; join() below
  // orders that write before the read.
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        outcome = SendSoapSms(endpoint, number, text, timeout_);
      } catch (const std::exception& error) {
        outcome = Failure(error.what());
      }
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
  } catch (const std::system_error& error) {
    return Failure(error.what());
  }
  box.show();
  loop.exec();
  worker.join();
  box.Finish();
  return outcome;
}

}  // namespace korvane
