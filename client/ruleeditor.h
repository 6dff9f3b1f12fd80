// The modal rule editor as the main window sees it. The real one is TEditRuleForm; tests give
// the main window a recorder in its place.
#pragma once

namespace korvane {

class TRule;
class TTestRespData;
class TTryResult;

class TRuleEditor {
 public:
  virtual ~TRuleEditor() = default;

  // Edits `rule` in place (the rule's condition and action objects may be replaced) with the
  // chooser's `preset` (0 none, 1 to 3). True when the user closed the editor with OK; the
  // caller then sends the rule. GUI thread only; runs a modal loop.
  virtual bool Edit(TRule& rule, int preset) = 0;
  // An answer to a test request arrived; ignored while no editor is open.
  virtual void ShowTestResult(const TTestRespData& result) = 0;
  // An answer to a try of the edited rule on the service's recent traps; ignored while no
  // editor is open.
  virtual void ShowTryResult(const TTryResult& /*result*/) {}
  // The connection to the service was lost while the editor may be open.
  virtual void ConnectionLost() = 0;
};

}  // namespace korvane
