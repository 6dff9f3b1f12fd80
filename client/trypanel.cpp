/*
 * Panel in the rule editor that sends the draft rule to the service, tries it on recently received
 * traps and lists those it would fire on. TryButtonClick gets the draft through the draft_
 * callback, checks its condition type and sends it. ShowResult fills the list and the summary from
 * the answer. Two counters pair answers with requests: waiting_ counts requests not yet answered,
 * and stale_ counts answers to drop because Clear came after their request. ConnectionLost zeroes
 * both, since no answer can come.
 */
#include "trypanel.h"

#include <QDateTime>
#include <QHeaderView>
#include <QTreeWidgetItem>

#include "controlprotocol.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruleeditorhost.h"
#include "tryresult.h"
#include "ui_trypanel.h"

namespace korvane {
namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Column indices in the list's order, used for the stretched column and the action tooltip.
enum TColumn { kTime, kDevice, kIp, kSource, kValue, kState, kAction };

QString Summary(const TTryResult& result) {
  switch (result.Code) {
    case tyNoCapture:
      return QStringLiteral("The service keeps no recent traps (its setting TrapCapture is 0).");
    case tyNotTrapRule:
      return QStringLiteral("Only rules on SNMP traps can be tried on traps.");
    case tyBadRule:
      return QStringLiteral("The service could not read the rule.");
    default:
      break;
  }
  if (result.Tried == 0) {
    return QStringLiteral("The service has received no traps lately.");
  }
  QString text = QStringLiteral("Would fire on %1 of the %2 recent traps.")
                     .arg(result.Fired)
                     .arg(result.Tried);
  if (!result.Reasons.empty()) {
    text += QStringLiteral(" Not on the others: %1.").arg(Q(result.Reasons));
  }
  // Hits can hold fewer traps than Fired; for example, Fired 40 with 25 hits adds "The latest 25
  // are listed."
  if (static_cast<int32_t>(result.Hits.size()) < result.Fired) {
    text += QStringLiteral(" The latest %1 are listed.").arg(result.Hits.size());
  }
  return text;
}

}  // namespace

TTryPanel::TTryPanel(TRuleEditorHost& host, TDraftSource draft, QWidget* parent)
    : QGroupBox(parent),
      ui_(std::make_unique<Ui::TTryPanel>()),
      host_(host),
      draft_(std::move(draft)) {
  ui_->setupUi(this);
  // Room for a summary of two lines from the start: the editor's size is fixed.
  ui_->TrySummaryLabel->setMinimumHeight(2 * fontMetrics().lineSpacing());
  QHeaderView& header = *ui_->TryList->header();
  header.setStretchLastSection(true);
  header.setSectionResizeMode(QHeaderView::ResizeToContents);
  header.setSectionResizeMode(kAction, QHeaderView::Stretch);
  connect(ui_->TryButton, &QPushButton::clicked, this, &TTryPanel::TryButtonClick);
}

TTryPanel::~TTryPanel() = default;

void TTryPanel::Say(const QString& text) {
  ui_->TrySummaryLabel->setText(text);
}

void TTryPanel::Clear() {
  // Answers to requests still out belong to the old draft, so they move to stale_ and are
  // discarded when they arrive.
  stale_ += waiting_;
  waiting_ = 0;
  ui_->TryList->clear();
  Say(QStringLiteral("Which of the traps the service received lately would fire this rule?"));
}

void TTryPanel::ConnectionLost() {
  if (waiting_ > 0) {
    Say(QStringLiteral("The connection to the service was lost before it answered."));
  }
  waiting_ = 0;
  stale_ = 0;
}

void TTryPanel::TryButtonClick() {
  TRule draft(nullptr);
  // A false from the callback stops the try; this panel shows no message for it.
  if (!draft_(draft)) {
    return;
  }
  if (draft.ConditionType != ctAlert && draft.ConditionType != ctDevice) {
    Say(
        QStringLiteral("Only rules on SNMP traps (sensor alerts, device power-ups) can be "
                       "tried on traps."));
    return;
  }
  if (!host_.SendToService(dcTryRule, draft)) {
    Say(QStringLiteral("The rule could not be sent to the service."));
    return;
  }
  ++waiting_;
  ui_->TryList->clear();
  Say(QStringLiteral("Trying the rule on the service's recent traps..."));
}

void TTryPanel::ShowResult(const TTryResult& result) {
  if (stale_ > 0) {
    --stale_;
    return;
  }
  // Only the answer to the latest request is shown. With two requests out, the first answer takes
  // waiting_ from 2 to 1 and returns, and the second takes it to 0 and is drawn. An answer that
  // arrives with nothing waiting is ignored.
  if (waiting_ == 0 || --waiting_ > 0) {
    return;
  }
  ui_->TryList->clear();
  QList<QTreeWidgetItem*> rows;
  for (const TTryHit& hit : result.Hits) {
    // Time is in seconds since the epoch as a double; for example, 1.5 becomes 1500 ms before
    // formatting.
    const QString time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(hit.Time * 1000.0))
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString value = hit.Unit.empty() ? Q(hit.Value) : Q(hit.Value + " " + hit.Unit);
    auto* row = new QTreeWidgetItem({time, Q(hit.DeviceName), Q(hit.IP), Q(hit.SensorName), value,
                                     Q(hit.State), Q(hit.Action)});
    row->setToolTip(kAction, Q(hit.Action));
    rows.append(row);
  }
  ui_->TryList->addTopLevelItems(rows);
  if (!rows.isEmpty()) {
    // Scrolls to the last hit added, at the end of the list.
    ui_->TryList->scrollToItem(rows.last());
  }
  Say(Summary(result));
}

}  // namespace korvane
