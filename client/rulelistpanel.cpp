#include "rulelistpanel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTreeView>
#include <algorithm>
#include <iterator>
#include <optional>

#include "columnfitter.h"
#include "rule.h"
#include "rulefiltermodel.h"
#include "ruleitemdelegate.h"
#include "rulelistmodel.h"
#include "sharpimage.h"

namespace korvane {
namespace {

// Designed widths of the columns; the condition column takes what the others leave.
constexpr int kColumnWidths[] = {36, 40, 160, 120, 300, 240};
static_assert(std::size(kColumnWidths) == TRuleListModel::ColumnCount);

}  // namespace

TRuleListPanel::TRuleListPanel(const TControls& controls, QObject* parent)
    : QObject(parent),
      controls_(controls),
      rules_(new TRuleListModel(this)),
      shown_(new TRuleFilterModel(this)) {
  shown_->setSourceModel(rules_);
  QTreeView& list = *controls_.List;
  list.setModel(shown_);
  list.setItemDelegate(new TRuleItemDelegate(&list));
  list.sortByColumn(-1, Qt::AscendingOrder);  // the service's order until a column is chosen
  SetUpColumns();
  // The list's background pattern shows below the last rule.
  QPalette pattern = list.palette();
  pattern.setBrush(QPalette::Base, QBrush(SharpPixmap(QStringLiteral(":/REPORTS"), QSize(64, 64),
                                                      list.devicePixelRatioF())));
  list.setPalette(pattern);

  connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TRuleListPanel::SelectionChanged);
  connect(list.selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TRuleListPanel::SelectionChanged);
  // A double click or Enter edits; `activated` would also follow a single click on desktops
  // set to open items that way, and opening the editor on a mere selection is a trap.
  connect(&list, &QAbstractItemView::doubleClicked, this, &TRuleListPanel::EditRequested);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), &list);
    enter->setContext(Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, &TRuleListPanel::EditRequested);
  }
  ConnectFilters();
}

// Before the list goes: the fitter watches the list's viewport.
TRuleListPanel::~TRuleListPanel() = default;

void TRuleListPanel::SetUpColumns() {
  QHeaderView& header = *controls_.List->header();
  header.setObjectName(QStringLiteral("HeaderControl"));
  header.setSectionsMovable(true);
  header.setSortIndicatorShown(true);
  header.setSortIndicatorClearable(true);
  for (int column = 0; column < TRuleListModel::ColumnCount; ++column) {
    header.resizeSection(column, kColumnWidths[column]);
  }
  fitter_ = std::make_unique<TColumnFitter>(*controls_.List, TRuleListModel::ConditionColumn);
}

void TRuleListPanel::ConnectFilters() {
  connect(controls_.Find, &QLineEdit::textChanged, shown_, &TRuleFilterModel::SetText);
  // The first item of each filter is "all"; the others are the type and state numbers.
  const auto chosen = [](int index) {
    return index > 0 ? std::optional<int>(index - 1) : std::nullopt;
  };
  connect(controls_.ConditionFilter, &QComboBox::currentIndexChanged, this,
          [this, chosen](int index) { shown_->SetConditionType(chosen(index)); });
  connect(controls_.ActionFilter, &QComboBox::currentIndexChanged, this,
          [this, chosen](int index) { shown_->SetActionType(chosen(index)); });
  connect(controls_.StateFilter, &QComboBox::currentIndexChanged, this, [this, chosen](int index) {
    const std::optional<int> state = chosen(index);
    shown_->SetState(state ? std::optional(static_cast<TRuleState>(*state)) : std::nullopt);
  });
  for (auto signal : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted}) {
    connect(shown_, signal, this, &TRuleListPanel::UpdateCount);
  }
  connect(shown_, &QAbstractItemModel::modelReset, this, &TRuleListPanel::UpdateCount);
  connect(shown_, &QAbstractItemModel::layoutChanged, this, &TRuleListPanel::UpdateCount);
  UpdateCount();
}

void TRuleListPanel::UpdateCount() {
  const int all = rules_->rowCount();
  const int shown = shown_->rowCount();
  controls_.Count->setText(shown == all ? QStringLiteral("%1 rules").arg(all)
                                        : QStringLiteral("%1 of %2 rules").arg(shown).arg(all));
}

std::vector<const TRule*> TRuleListPanel::SelectedRules() const {
  std::vector<const TRule*> selected;
  QModelIndexList rows = controls_.List->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& row : rows) {
    if (const TRule* rule = rules_->RuleAt(shown_->mapToSource(row).row())) {
      selected.push_back(rule);
    }
  }
  return selected;
}

const TRule* TRuleListPanel::CurrentRule() const {
  const QModelIndex current = controls_.List->currentIndex();
  if (current.isValid() && controls_.List->selectionModel()->isSelected(current)) {
    return rules_->RuleAt(shown_->mapToSource(current).row());
  }
  const std::vector<const TRule*> selected = SelectedRules();
  return selected.empty() ? nullptr : selected.front();
}

bool TRuleListPanel::ShowRule(int32_t id) {
  const int row = rules_->RowOf(id);
  if (row < 0) {
    return false;
  }
  QModelIndex shown = shown_->mapFromSource(rules_->index(row, 0));
  if (!shown.isValid()) {
    // A filter hides the rule: the user asked for this very rule, so the filters go.
    controls_.Find->clear();
    for (QComboBox* filter :
         {controls_.ConditionFilter, controls_.ActionFilter, controls_.StateFilter}) {
      filter->setCurrentIndex(0);
    }
    shown = shown_->mapFromSource(rules_->index(row, 0));
  }
  controls_.List->selectionModel()->setCurrentIndex(
      shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  controls_.List->scrollTo(shown);
  controls_.List->setFocus();
  return true;
}

int32_t TRuleListPanel::RuleOfLogLine(const QString& line) const {
  // The longest name that fits wins, so that "Rack 1" does not take the lines of
  // "Rack 1 door".
  const qsizetype stamp = line.indexOf(QStringLiteral(": "));
  const QString message = stamp >= 0 ? line.mid(stamp + 2) : line;
  int32_t best = -1;
  qsizetype bestLength = -1;
  for (int row = 0; row < rules_->rowCount(); ++row) {
    const TRule& rule = *rules_->RuleAt(row);
    const QString name = QString::fromStdString(rule.Name);
    if (name.size() > bestLength && message.startsWith(name + QStringLiteral(": "))) {
      best = rule.ID;
      bestLength = name.size();
    }
  }
  return best;
}

}  // namespace korvane
