// The rule editor's panel that tries the rule being edited on the service's recent traps: the
// service runs the traps it received lately through the rule as it stands in the editor (not
// stored), performing nothing, and answers with those the rule would fire on; the panel lists
// them, latest last. Talks to the service only through the editor's host. GUI thread only.
#pragma once

#include <QGroupBox>
#include <cstdint>
#include <functional>
#include <memory>

namespace Ui {
class TTryPanel;
}

namespace korvane {

class TRule;
class TRuleEditorHost;
class TTryResult;

class TTryPanel : public QGroupBox {
  Q_OBJECT

 public:
  // Fills `draft` (of the editor's condition and action types) from the editor's controls;
  // false when they do not read, after the editor told the user why.
  using TDraftSource = std::function<bool(TRule& draft)>;

  // `host` must outlive the panel.
  TTryPanel(TRuleEditorHost& host, TDraftSource draft, QWidget* parent = nullptr);
  ~TTryPanel() override;

  // An answer of the service to a try. The service answers in order: while a later try is on
  // its way, the answers to the earlier ones are passed over.
  void ShowResult(const TTryResult& result);
  // Forgets what it showed, as for a rule that is opened anew.
  void Clear();
  // The connection to the service was lost: no answer comes to the tries sent on it.
  void ConnectionLost();

 private:
  void TryButtonClick();
  void Say(const QString& text);

  std::unique_ptr<Ui::TTryPanel> ui_;
  TRuleEditorHost& host_;
  TDraftSource draft_;
  int waiting_ = 0;  // tries sent and not answered yet
  int stale_ = 0;    // answers still to come for tries before the last Clear
};

}  // namespace korvane
