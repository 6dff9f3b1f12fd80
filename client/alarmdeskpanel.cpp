/*
 * Connects the window's alarm controls to a list model behind a filter-and-sort proxy, feeds the
 * model from service messages, and keeps the count label and button states in step. HandleData is
 * the entry point for service data. A full listing is buffered between dcAlarmList and
 * dcAlarmListEnd and loaded in one reset, while single changes go straight to the model.
 * Selections are read through the proxy, so shown rows are mapped back to source rows before
 * alarms are looked up. The buttons only emit signals; the window acts on them.
 */
#include "alarmdeskpanel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <iterator>
#include <set>

#include "alarmfiltermodel.h"
#include "alarmlistmodel.h"
#include "controlprotocol.h"
#include "mutelist.h"

namespace korvane {
namespace {

// Designed widths of the columns.
constexpr int kColumnWidths[] = {40, 130, 140, 160, 110, 80, 140, 140, 50, 160, 140, 140};
// The mutes: ID, what, until, by, comment.
constexpr int kMuteWidths[] = {40, 160, 140, 200};
// SetUpColumns indexes this table by column, so it must hold exactly one width per model column.
static_assert(std::size(kColumnWidths) == TAlarmListModel::ColumnCount);

// Converts using the string's explicit size rather than scanning for a terminating zero.
QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TAlarmDeskPanel::TAlarmDeskPanel(const TControls& controls, QObject* parent)
    : QObject(parent),
      controls_(controls),
      alarms_(new TAlarmListModel(this)),
      shown_(new TAlarmFilterModel(this)) {
  shown_->setSourceModel(alarms_);
  QTreeView& list = *controls_.List;
  list.setModel(shown_);
  // Newest first until the user chooses a column.
  list.sortByColumn(TAlarmListModel::LastSeenColumn, Qt::DescendingOrder);
  SetUpColumns();

  connect(controls_.Find, &QLineEdit::textChanged, shown_, &TAlarmFilterModel::SetText);
  // currentIndexChanged gives -1 when the combo has no current item; clamping to 0 turns that into
  // Kind::Open instead of an out-of-range enum.
  connect(controls_.Kind, &QComboBox::currentIndexChanged, this, [this](int index) {
    shown_->SetKind(static_cast<TAlarmFilterModel::Kind>(std::max(index, 0)));
  });
  // Runs after the connect. If the index changes, the lambda passes back the kind the proxy
  // already has, and SetKind ignores it.
  controls_.Kind->setCurrentIndex(static_cast<int>(shown_->ShownKind()));
  // Inserts, removals, resets and re-sorts through the proxy can all change how many rows pass the
  // filter, so each one refreshes the count label.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(shown_, signal, this, &TAlarmDeskPanel::UpdateCount);
  }
  connect(shown_, &QAbstractItemModel::modelReset, this, &TAlarmDeskPanel::UpdateCount);
  connect(shown_, &QAbstractItemModel::layoutChanged, this, &TAlarmDeskPanel::UpdateCount);
  connect(alarms_, &TAlarmListModel::CountsChanged, this, &TAlarmDeskPanel::CountsChanged);
  // A change in counts means alarm states changed, which can change whether Acknowledge and Clear
  // apply to the current selection.
  connect(alarms_, &TAlarmListModel::CountsChanged, this, &TAlarmDeskPanel::UpdateButtons);

  connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TAlarmDeskPanel::UpdateButtons);
  // Only the first selected alarm, in shown order, opens its rule.
  const auto openRule = [this] {
    const std::vector<TAlarm> chosen = SelectedAlarms();
    if (!chosen.empty()) {
      emit RuleRequested(chosen.front().RuleID);
    }
  };
  connect(&list, &QAbstractItemView::doubleClicked, this, openRule);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), &list);
    // WidgetShortcut makes Enter act only while the list has focus, so Enter in the find field
    // does not open a rule.
    enter->setContext(Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, openRule);
  }
  connect(controls_.Mutes, &QTreeWidget::itemSelectionChanged, this,
          &TAlarmDeskPanel::UpdateButtons);
  connect(controls_.Acknowledge, &QPushButton::clicked, this,
          &TAlarmDeskPanel::AcknowledgeRequested);
  connect(controls_.Clear, &QPushButton::clicked, this, &TAlarmDeskPanel::ClearRequested);
  connect(controls_.Mute, &QPushButton::clicked, this, &TAlarmDeskPanel::MuteRequested);
  connect(controls_.Unmute, &QPushButton::clicked, this, &TAlarmDeskPanel::UnmuteRequested);
  // Brings the label and buttons in line with the still-empty model.
  UpdateCount();
  UpdateButtons();
}

TAlarmDeskPanel::~TAlarmDeskPanel() = default;

void TAlarmDeskPanel::SetUpColumns() {
  QHeaderView& header = *controls_.List->header();
  header.setObjectName(QStringLiteral("AlarmHeaderControl"));
  header.setSectionsMovable(true);
  header.setSortIndicatorShown(true);
  for (int column = 0; column < TAlarmListModel::ColumnCount; ++column) {
    header.resizeSection(column, kColumnWidths[column]);
  }
  header.setStretchLastSection(true);
  for (int column = 0; column < static_cast<int>(std::size(kMuteWidths)); ++column) {
    controls_.Mutes->header()->resizeSection(column, kMuteWidths[column]);
  }
}

bool TAlarmDeskPanel::HandleData(int dataCode, int value, const QByteArray& body) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.constData());
  const int length = static_cast<int>(body.size());
  switch (dataCode) {
    case dcAlarmList:
      // Shown whole once complete: a thousand single inserts into a sorted view cost more.
      listingActive_ = true;
      listing_.clear();
      // Reserves room for the announced count; a negative value reserves nothing.
      listing_.reserve(static_cast<size_t>(std::max(value, 0)));
      return true;
    case dcAlarmListed:
    case dcAlarmChanged: {
      TAlarm alarm;
      // A record that fails to parse is dropped but still reported as handled, since the code
      // belongs to this panel.
      if (alarm.ReadBinary(bytes, length) < 0) {
        return true;
      }
      // During a listing, listed and changed alarms are both buffered in arrival order. UpdateAll
      // applies them in that order, so a later record with the same ID replaces the earlier row.
      if (listingActive_) {
        listing_.push_back(std::move(alarm));
      } else {
        alarms_->Update(alarm);
      }
      return true;
    }
    case dcAlarmListEnd:
      // An end message without a started listing is ignored.
      if (listingActive_) {
        listingActive_ = false;
        // The table comes again after every login: what the user chose stays chosen.
        const std::vector<TAlarm> chosen = SelectedAlarms();
        alarms_->Clear();
        alarms_->UpdateAll(listing_);
        listing_.clear();
        Select(chosen);
      }
      return true;
    case dcMuteList: {
      TMuteList mutes;
      // If the mute list fails to parse, the previous mutes stay in place.
      if (mutes.ReadBinary(bytes, length) >= 0) {
        alarms_->SetMutes(mutes);
        ShowMutes();
      }
      return true;
    }
    default:
      return false;
  }
}

void TAlarmDeskPanel::ShowMutes() {
  QTreeWidget& list = *controls_.Mutes;
  // The selected mute IDs are saved before clear() deletes the items, then applied again to the
  // rebuilt items with the same IDs.
  std::set<int32_t> selected;
  for (const int32_t id : SelectedMutes()) {
    selected.insert(id);
  }
  list.clear();
  for (const TAlarmMute& mute : alarms_->Mutes().Mutes) {
    auto* item = new QTreeWidgetItem(
        &list, QStringList{QString::number(mute.ID), Utf8(mute.Target()), AlarmTimeText(mute.Until),
                           Utf8(mute.By), Utf8(mute.Comment)});
    // The mute ID is stored under UserRole in column 0, where SelectedMutes reads it back.
    item->setData(0, Qt::UserRole, mute.ID);
    item->setSelected(selected.count(mute.ID) != 0);
  }
  UpdateButtons();
}

std::vector<TAlarm> TAlarmDeskPanel::SelectedAlarms() const {
  // selectedRows returns proxy indexes in selection order. Sorting them by proxy row gives the
  // shown order, and each is mapped to its source row for the lookup.
  QModelIndexList rows = controls_.List->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<TAlarm> chosen;
  for (const QModelIndex& row : rows) {
    if (const TAlarm* alarm = alarms_->AlarmAt(shown_->mapToSource(row).row())) {
      chosen.push_back(*alarm);
    }
  }
  return chosen;
}

void TAlarmDeskPanel::Select(const std::vector<TAlarm>& alarms) {
  QItemSelection rows;
  for (const TAlarm& alarm : alarms) {
    const int row = alarms_->RowOf(alarm.ID);
    if (row >= 0) {
      // mapFromSource returns an invalid index for an alarm the filter hides, so hidden alarms are
      // skipped rather than selected.
      const QModelIndex shown = shown_->mapFromSource(alarms_->index(row, 0));
      if (shown.isValid()) {
        rows.select(shown, shown);
      }
    }
  }
  // With no rows collected, ClearAndSelect leaves nothing selected.
  controls_.List->selectionModel()->select(
      rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<int32_t> TAlarmDeskPanel::SelectedMutes() const {
  std::vector<int32_t> ids;
  for (const QTreeWidgetItem* item : controls_.Mutes->selectedItems()) {
    ids.push_back(item->data(0, Qt::UserRole).toInt());
  }
  return ids;
}

QString TAlarmDeskPanel::CountText() const {
  return QStringLiteral("%1 open, %2 unacknowledged")
      .arg(alarms_->OpenCount())
      .arg(alarms_->UnacknowledgedCount());
}

void TAlarmDeskPanel::SetActive(bool active) {
  active_ = active;
  UpdateButtons();
}

void TAlarmDeskPanel::UpdateButtons() {
  const std::vector<TAlarm> chosen = SelectedAlarms();
  // An acknowledged alarm may be acknowledged again: with another expiry or comment.
  const bool answerable = std::any_of(chosen.begin(), chosen.end(), [](const TAlarm& alarm) {
    return alarm.IsOpen() || !alarm.IsAcknowledged();
  });
  const bool open =
      std::any_of(chosen.begin(), chosen.end(), [](const TAlarm& alarm) { return alarm.IsOpen(); });
  controls_.Acknowledge->setEnabled(active_ && answerable);
  controls_.Clear->setEnabled(active_ && open);
  // Mute needs no selection, only active_.
  controls_.Mute->setEnabled(active_);
  controls_.Unmute->setEnabled(active_ && !controls_.Mutes->selectedItems().isEmpty());
  emit ButtonsChanged();
}

void TAlarmDeskPanel::UpdateCount() {
  const int total = alarms_->rowCount();
  const int shown = shown_->rowCount();
  // The noun follows the total, not the shown count: one match out of twelve shows "1 of 12
  // alarms".
  const QString noun = total == 1 ? QStringLiteral("alarm") : QStringLiteral("alarms");
  controls_.Count->setText(shown == total
                               ? QStringLiteral("%1 %2").arg(total).arg(noun)
                               : QStringLiteral("%1 of %2 %3").arg(shown).arg(total).arg(noun));
}

}  // namespace korvane
