/*
 * Test helpers for the rule editor, built around a real control connection. EditorHost sets the
 * TControlClient callbacks so that settings records fill global_, test answers and lost
 * connections go to the attached editor, and events are collected. Connect has to succeed before
 * anything is sent, because it waits for identification, login and a first settings record.
 * ModalScript polls for the active modal window every 10 ms and runs its steps in order, posting
 * each act to the event loop. ControlValue and SetControl read and write a control as text,
 * choosing the conversion by the control's class, and EditorTest starts the service, connects the
 * host and attaches the editor.
 */
#include "editorsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "controlprotocol.h"
#include "rule.h"
#include "ruleeditor.h"
#include "testrespdata.h"

namespace korvane::testing {
namespace {

// Each wait for identification, the login result or settings gives up after 10 s, so a silent
// service fails the test instead of hanging it.
constexpr int kWaitMs = 10000;
constexpr const char* kPassword = "qopel";

}  // namespace

EditorHost::EditorHost() {
  // The callbacks only set flags and counters. Connect and WaitForSettings poll them through
  // QTest::qWaitFor, which keeps the event loop running so the callbacks can fire.
  client_.OnIdentified = [this](const std::string&) { identified_ = true; };
  client_.OnAuthResult = [this](int32_t result, int32_t) { loginResult_ = result; };
  client_.OnDisconnect = [this] {
    if (editor_ != nullptr) {
      editor_->ConnectionLost();
    }
  };
  // Records are dispatched by data code, and other codes are ignored. A settings record counts
  // only when ReadBinary reports a positive length, so a record that fails to parse never
  // satisfies WaitForSettings.
  client_.OnData = [this](int32_t code, int32_t, const uint8_t* body, size_t length) {
    const int size = static_cast<int>(length);
    if (code == dcGlobal && global_.ReadBinary(body, size) > 0) {
      ++settingsReceived_;
    } else if (code == dcTest) {
      // result starts at -1 and TTestRespData sets it while parsing. The answer is shown only when
      // result is positive and an editor is attached.
      int result = -1;
      const TTestRespData answer(body, size, result);
      if (result > 0 && editor_ != nullptr) {
        editor_->ShowTestResult(answer);
      }
    } else if (code == dcEvent) {
      // Each event record is parsed into its own TRuleData, and one whose ReadBinary is not
      // positive is not kept.
      auto event = std::make_unique<TRuleData>(0, 0);
      if (event->ReadBinary(body, size) > 0) {
        Events.push_back(std::move(event));
      }
    }
  };
}

EditorHost::~EditorHost() {
  // The callback is cleared first because EditorTest declares the editor after the host, so the
  // editor is destroyed first and editor_ may no longer be valid here.
  client_.OnDisconnect = nullptr;
  client_.Disconnect();
}

bool EditorHost::Connect(int port) {
  client_.Connect(TControlTarget::Tcp(QStringLiteral("127.0.0.1"), port));
  // The checks short-circuit in order: identified, password sent, a login answer arrived
  // (loginResult_ left -1), and that answer is lrLoggedIn. Any failure returns false before
  // settings are requested.
  if (!QTest::qWaitFor([this] { return identified_; }, kWaitMs) || !client_.Login(kPassword) ||
      !QTest::qWaitFor([this] { return loginResult_ != -1; }, kWaitMs) ||
      loginResult_ != lrLoggedIn) {
    return false;
  }
  // A logged-in connection is sent the settings with their secrets; ask as well, as the main
  // window does, and take whichever comes.
  client_.SendData(dcGlobal, 0, nullptr, nullptr, 0);
  // Waiting for one record accepts either the settings pushed after login or the answer to this
  // request, whichever arrives first.
  return WaitForSettings(1);
}

void EditorHost::Disconnect() {
  client_.Disconnect();
}

bool EditorHost::WaitForSettings(int count) {
  return QTest::qWaitFor([&] { return settingsReceived_ >= count; }, kWaitMs);
}

bool EditorHost::SendToService(int32_t dataCode, const TPersist& record) {
  // The record is written into a buffer of kRecordBufferSize bytes. A length that is not positive
  // means WriteBinary failed, and then nothing is sent or recorded.
  std::vector<uint8_t> buffer(TPersist::kRecordBufferSize);
  const int length = record.WriteBinary(buffer.data(), static_cast<int>(buffer.size()));
  if (length <= 0 || !client_.IsConnected()) {
    return false;
  }
  // The code is recorded before the send result is known, so Sent lists attempted sends, not
  // confirmed ones.
  Sent.push_back(dataCode);
  return client_.SendData(dataCode, 0, nullptr, buffer.data(), static_cast<size_t>(length)) > 0;
}

ModalScript::ModalScript(std::chrono::milliseconds limit)
    : limit_(limit), idleSince_(std::chrono::steady_clock::now()) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  // The timer also fires inside the nested event loops that modal windows run, so Tick sees each
  // window while it is open.
  timer_.start(10);
}

ModalScript& ModalScript::Step(Ready ready, Act act) {
  steps_.push_back({std::move(ready), std::move(act)});
  return *this;
}

ModalScript& ModalScript::Box(QMessageBox::StandardButton answer) {
  return On<QMessageBox>([this, answer](QMessageBox& box) {
    // The default button is recorded before the answer is clicked, so tests can check what the
    // user was offered.
    Boxes.push_back(
        {box.icon(), box.windowTitle(), box.text(), box.standardButton(box.defaultButton())});
    QAbstractButton* button = box.button(answer);
    // A box without the requested button fails the test and is rejected, so it closes at once
    // instead of waiting out the time limit.
    if (button == nullptr) {
      ADD_FAILURE() << "the box \"" << box.text().toStdString() << "\" has no such button";
      box.reject();
      return;
    }
    button->click();
  });
}

void ModalScript::Tick() {
  QWidget* modal = QApplication::activeModalWidget();
  const auto now = std::chrono::steady_clock::now();
  // With no modal window, a hidden one, or an act already posted, the idle clock restarts: the
  // limit runs only while a visible window waits for a step.
  if (modal == nullptr || !modal->isVisible() || pending_) {
    idleSince_ = now;
    return;
  }
  // Cancel after a change asks whether to discard it: tests that cancel mean yes, unless a
  // step of theirs takes the question.
  auto* box = qobject_cast<QMessageBox*>(modal);
  const bool discard = box != nullptr && box->text() == kDiscardQuestion;
  // The discard question is answered Yes here only when the next step's Ready does not match the
  // box. A test that wants to answer it itself adds a step that matches it.
  if (discard && !(next_ < steps_.size() && steps_[next_].ready(*modal))) {
    ++DiscardQuestions;
    box->button(QMessageBox::Yes)->click();
    idleSince_ = now;
    return;
  }
  if (next_ < steps_.size() && steps_[next_].ready(*modal)) {
    // next_ advances before the act is posted, and pending_ keeps later ticks from matching the
    // same window again before the act has started.
    const Act act = steps_[next_++].act;
    pending_ = true;
    idleSince_ = now;
    // The timer is the context: nothing runs once the script is gone.
    QTimer::singleShot(0, &timer_, [this, act, window = QPointer<QWidget>(modal)] {
      pending_ = false;
      // The QPointer is null if the window was destroyed first; the step still counts as run, but
      // its act is skipped.
      if (window != nullptr) {
        act(*window);
      }
    });
    return;
  }
  if (now - idleSince_ > limit_) {
    ADD_FAILURE() << "no step of the script took care of the modal window "
                  << modal->objectName().toStdString() << " (step " << next_ << " of "
                  << steps_.size() << ")";
    modal->hide();
    // The clock restarts so that a further window nobody handles gets its own full limit.
    idleSince_ = now;
  }
}

QString ControlValue(const QWidget& root, const char* name) {
  QWidget& control = Find<QWidget>(root, name);
  // Control kinds are tried in this order, and the first cast that succeeds decides the text.
  if (auto* edit = qobject_cast<QLineEdit*>(&control)) {
    return edit->text();
  }
  if (auto* label = qobject_cast<QLabel*>(&control)) {
    return label->text();
  }
  if (auto* combo = qobject_cast<QComboBox*>(&control)) {
    // A combo box is read by index, not by item text, so values match the type constants the tests
    // use; for example, the third item reads "2".
    return QString::number(combo->currentIndex());
  }
  if (auto* check = qobject_cast<QCheckBox*>(&control)) {
    return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
  }
  if (auto* spin = qobject_cast<QSpinBox*>(&control)) {
    return QString::number(spin->value());
  }
  if (auto* list = qobject_cast<QListWidget*>(&control)) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) {
      lines << list->item(i)->text();
    }
    return lines.join(QLatin1Char('\n'));
  }
  // A control of any other kind stops the whole test program rather than returning a value a test
  // might compare wrongly.
  qFatal("control %s has no value the tests know", name);
}

void SetControl(QWidget& root, const char* name, const QString& value) {
  QWidget& control = Find<QWidget>(root, name);
  if (auto* edit = qobject_cast<QLineEdit*>(&control)) {
    edit->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(&control)) {
    label->setText(value);
  } else if (auto* combo = qobject_cast<QComboBox*>(&control)) {
    // Text that is not a number becomes 0 through toInt, which selects the first item.
    combo->setCurrentIndex(value.toInt());
  } else if (auto* check = qobject_cast<QCheckBox*>(&control)) {
    check->setChecked(value == QLatin1String("1"));
  } else if (auto* spin = qobject_cast<QSpinBox*>(&control)) {
    spin->setValue(value.toInt());
  } else if (auto* list = qobject_cast<QListWidget*>(&control)) {
    // The list is replaced, not extended, and empty lines are skipped, so a list that held empty
    // items does not come back the same.
    list->clear();
    list->addItems(value.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
  } else {
    qFatal("control %s cannot be set by the tests", name);
  }
}

void EditorTest::SetUp() {
  // Every gateway port is a fresh FreePort so that nothing listens on it. A subclass's
  // ExtraSettings lines are appended last.
  service.WriteSettings(
      "LocalSmsPort=" + std::to_string(FreePort()) + "\nTsrSmsPort=" + std::to_string(FreePort()) +
      "\nSmtpServer=127.0.0.1\nSmtpPort=" + std::to_string(FreePort()) + "\n" + ExtraSettings());
  service.Start();
  // ASSERT ends SetUp when the connection fails, and in that case the editor is never attached to
  // the host.
  ASSERT_TRUE(host.Connect(service.ControlPort()));
  host.SetEditor(&editor);
}

bool EditorTest::RunEditor(TRule& rule, int preset, ModalScript& script) {
  // Edit runs the editor modally while the script acts from its timer. Done is checked only after
  // Edit has returned.
  const bool accepted = editor.Edit(rule, preset);
  EXPECT_TRUE(script.Done()) << "the editor closed before the script ran to its end";
  return accepted;
}

}  // namespace korvane::testing
