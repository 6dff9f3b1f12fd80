// "Global Settings": the service's global settings on six pages, edited on a copy. Also
// sends a testing SMS through a Tessaro device's SOAP service, opens the device's web page
// and the SMS gateway's modem configuration.
#pragma once

#include <QDialog>
#include <QString>
#include <chrono>
#include <memory>

#include "globalsettingseditor.h"
#include "testsmsrunner.h"

namespace Ui {
class TGlobalForm;
}

namespace korvane {

class TOutputsPage;

class TGlobalForm : public QDialog, public TGlobalSettingsEditor {
  Q_OBJECT

 public:
  // The pages in their order; callers open the dialog at one of them.
  enum TPage { pgGeneral, pgSnmpTraps, pgRemoteSms, pgLocalSms, pgSmtp, pgOutputs };

  // `smsGatewayShortcut`: what "GSM Modem Configuration..." starts (by default the SMS
  // gateway's link "Velmar SMS Send" beside the client); the button is inactive while it
  // does not exist. `testSmsTimeout` bounds each phase of the testing SMS.
  explicit TGlobalForm(QWidget* parent = nullptr,
                       QString smsGatewayShortcut = DefaultSmsGatewayShortcut(),
                       std::chrono::seconds testSmsTimeout = kSoapSmsTimeout);
  ~TGlobalForm() override;

  // Shows the settings of `copy` at `page` modally and, when the dialog closes, writes every
  // control back into `copy`; a port that is not a number from 1 to 65535 gives the field's
  // default. True when closed with OK. GUI thread only.
  bool Edit(TGlobal& copy, int page) override;

  static QString DefaultSmsGatewayShortcut();

 public slots:
  // OK stays open while the typed trap users or versions do not read.
  void accept() override;

 private:
  void Fill(const TGlobal& global);
  void Collect(TGlobal& global) const;
  // The trap security fields: versions as boxes; the community and the users' keys never
  // shown, an empty field keeping what is set.
  void FillTrapSecurity(const TGlobal& global);
  void CollectTrapSecurity(TGlobal& global) const;
  // False, after saying why and pointing there, when the typed users or versions do not read.
  bool TrapSecurityReads();
  void ShowDetails(bool shown);
  void SetLocalDefaults();
  void EnableLogin(bool enabled);
  void OpenModemConfiguration();
  void OpenWebPage();
  void SendTestingSms();

  std::unique_ptr<Ui::TGlobalForm> ui_;
  TOutputsPage* outputs_;  // owned by the page control
  QString smsGatewayShortcut_;
  TTestSmsRunner testSms_;
};

}  // namespace korvane
