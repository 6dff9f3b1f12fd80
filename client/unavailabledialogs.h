// Stand-ins for the dialogs that are not part of this build yet: each says so plainly and
// changes nothing. The connection stand-in offers to reconnect to the service in use, so a
// client that lost its service can still follow a restart. GUI thread only.
#pragma once

#include "addressviewer.h"
#include "connectionchooser.h"
#include "globalsettingseditor.h"
#include "ruleeditor.h"

class QWidget;

namespace korvane {

class TUnavailableDialogs : public TRuleEditor,
                            public TGlobalSettingsEditor,
                            public TConnectionChooser,
                            public TAddressViewer {
 public:
  // `parent`: the window the messages open over; it must outlive this object.
  explicit TUnavailableDialogs(QWidget* parent) : parent_(parent) {}

  bool Edit(TRule& rule, int preset) override;
  void ShowTestResult(const TTestRespData& result) override;
  void ConnectionLost() override {}

  bool Edit(TGlobal& copy, int page) override;

  void Load(const TTarget& current) override { current_ = current; }
  bool Choose(TTarget& chosen) override;

  void ShowAddresses(QWidget* parent) override;

 private:
  void SayUnavailable(const QString& dialog) const;

  QWidget* parent_;
  TTarget current_;
};

}  // namespace korvane
