// What the rule editor's tests share: a host that sends the editor's records through a real
// control connection to the real service, and a script that answers the modal windows the
// editor opens.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "addressentrychooser.h"
#include "controlclient.h"
#include "editruleform.h"
#include "global.h"
#include "ruledata.h"
#include "ruleeditorhost.h"
#include "serviceprocess.h"

namespace korvane {
class TRuleEditor;
}

namespace korvane::testing {

// The main window's part for the editor: a logged-in control connection, the settings as the
// service sent them, and a record of everything the editor asked for.
class EditorHost : public TRuleEditorHost {
 public:
  EditorHost();
  ~EditorHost() override;

  // Connects to the service on loopback `port`, logs in and waits for the settings.
  bool Connect(int port);
  // Drops the connection; the editor is told, as the main window tells it.
  void Disconnect();
  // Test answers and lost connections go to `editor` (null: nowhere).
  void SetEditor(TRuleEditor* editor) { editor_ = editor; }

  bool SendToService(int32_t dataCode, const TPersist& record) override;
  const TGlobal& Global() const override { return global_; }
  void ShowGlobalSettings(int page) override { Pages.push_back(page); }

  std::vector<int32_t> Sent;                       // data codes the editor sent, in order
  std::vector<int> Pages;                          // settings pages the editor asked for
  std::vector<std::unique_ptr<TRuleData>> Events;  // dcEvent records received

 private:
  // Waits for `count` settings records since the connection was made.
  bool WaitForSettings(int count);

  TControlClient client_;
  TGlobal global_;
  TRuleEditor* editor_ = nullptr;
  bool identified_ = false;
  int32_t loginResult_ = -1;
  int settingsReceived_ = 0;
};

struct ShownBox {
  QMessageBox::Icon Icon;
  QString Title;
  QString Text;
  QMessageBox::StandardButton DefaultButton;
};

// Acts on the modal windows that open while it lives, in order: each step waits until its
// condition holds for the active modal window, then acts on that window from the event loop
// (so an act may open a further modal window). A window that no step takes care of within
// the time limit is failed and hidden, so that a test never hangs.
class ModalScript {
 public:
  using Ready = std::function<bool(QWidget& modal)>;
  using Act = std::function<void(QWidget& modal)>;

  explicit ModalScript(std::chrono::milliseconds limit = std::chrono::seconds(20));

  ModalScript& Step(Ready ready, Act act);
  // A step for the first active modal window of class W for which `ready` holds.
  template <class W>
  ModalScript& On(std::function<void(W&)> act, std::function<bool(W&)> ready = nullptr) {
    return Step(
        [ready](QWidget& modal) {
          W* window = qobject_cast<W*>(&modal);
          return window != nullptr && (!ready || ready(*window));
        },
        [act](QWidget& modal) { act(*qobject_cast<W*>(&modal)); });
  }
  // A message box: recorded in Boxes and answered with `answer`.
  ModalScript& Box(QMessageBox::StandardButton answer = QMessageBox::Ok);

  // Every step ran.
  bool Done() const { return next_ == steps_.size(); }
  std::vector<ShownBox> Boxes;
  // The editor's question on Cancel after a change is answered Yes when no step is ready for
  // it; this counts those answers.
  static constexpr char kDiscardQuestion[] = "Discard the changes to this rule?";
  int DiscardQuestions = 0;

 private:
  void Tick();

  struct TStep {
    Ready ready;
    Act act;
  };
  std::vector<TStep> steps_;
  size_t next_ = 0;
  bool pending_ = false;  // an act is posted and has not started yet
  QTimer timer_;
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point idleSince_;
};

// The control `name` of `root`. Every name the tests use comes from the form files; a
// missing one is a broken form and ends the test program with its name.
template <class W>
W& Find(const QWidget& root, const char* name) {
  W* control = root.findChild<W*>(QString::fromLatin1(name));
  if (control == nullptr) {
    qFatal("no control %s in %s", name, qPrintable(root.objectName()));
  }
  return *control;
}

// A control's value as one text, by the control's kind: an edit's or label's text, a combo
// box's item index, "1" or "0" for a check box, a spin box's number, a list's lines joined
// by line feeds. SetControl sets it from the same text, as a user would.
QString ControlValue(const QWidget& root, const char* name);
void SetControl(QWidget& root, const char* name, const QString& value);

// The editor on a real service: the service runs with loopback ports for everything the
// actions reach (local SMS gateway, device SMS service, mail server), nothing listening.
class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Extra GENERAL lines of the service's settings file.
  virtual std::string ExtraSettings() const { return {}; }

  // Opens the editor on `rule` with `preset`, running `script` on its modal windows; the
  // editor's answer. Fails the test when a step of the script did not run.
  bool RunEditor(TRule& rule, int preset, ModalScript& script);

  ServiceProcess service;
  EditorHost host;
  TAddressEntryChooser chooser;
  TEditRuleForm editor{host, chooser};
};

}  // namespace korvane::testing
