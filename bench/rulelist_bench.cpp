// The configuration client's rule list with many rules: how long a typed text takes to filter
// it and a click on a column title to sort it, model, filter and view together (the view
// shown offscreen, so that its layout counts too). Prints its figures; the target for
// filtering 500 rules is under 100 ms.
//
// usage: rulelist_bench [RULES] [ROUNDS]   (defaults 500 and 20)
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "alertcondition.h"
#include "devwdcondition.h"
#include "emailaction.h"
#include "recordtypes.h"
#include "rule.h"
#include "rulefiltermodel.h"
#include "ruleitemdelegate.h"
#include "rulelistmodel.h"

namespace {

std::unique_ptr<korvane::TRule> SampleRule(int id) {
  auto rule = std::make_unique<korvane::TRule>(nullptr);
  rule->ID = id;
  rule->Name = "Rack " + std::to_string(id) + (id % 2 == 0 ? " cold aisle" : " hot aisle");
  if (id % 3 == 0) {
    rule->SetConditionType(korvane::ctDevWD);
    auto& watchdog = static_cast<korvane::TDevWDCondition&>(rule->Condition());
    watchdog.DevList.AddItem("127.0.0." + std::to_string(id % 250 + 2), 80, 0);
  } else {
    static_cast<korvane::TAlertCondition&>(rule->Condition()).SensName =
        "probe-" + std::to_string(id);
  }
  rule->SetActionType(korvane::atEmail);
  static_cast<korvane::TEmailAction&>(rule->Action()).To =
      "ops" + std::to_string(id % 7) + "@example.org";
  rule->Enabled = id % 5 == 0 ? 0 : 1;
  return rule;
}

struct TFigures {
  double Median;
  double Max;
};

TFigures Summary(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.back()};
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 500;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  if (count <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: rulelist_bench [RULES] [ROUNDS]\n");
    return 2;
  }

  korvane::TRuleListModel rules;
  for (int id = 1; id <= count; ++id) {
    rules.Append(SampleRule(id));
  }
  korvane::TRuleFilterModel shown;
  shown.setSourceModel(&rules);
  QTreeView view;
  view.setModel(&shown);
  view.setItemDelegate(new korvane::TRuleItemDelegate(&view));
  view.setUniformRowHeights(true);
  view.setSortingEnabled(true);
  view.sortByColumn(-1, Qt::AscendingOrder);
  view.resize(1000, 600);
  view.show();
  QApplication::processEvents();

  // Each round types a text and clears it again, as a user searching one rule after another.
  std::vector<double> filter;
  int found = 0;
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    shown.SetText(QStringLiteral("rack %1").arg(round % 9 + 1));
    QApplication::processEvents();  // the view lays out what it shows
    filter.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    found = shown.rowCount();
    shown.SetText(QString());
    QApplication::processEvents();
  }
  const TFigures filtering = Summary(filter);
  std::printf(
      "Filter %d rules by a text: median %.2f ms, max %.2f ms (%d shown; target < 100 ms)\n", count,
      filtering.Median, filtering.Max, found);

  for (int column = 0; column < korvane::TRuleListModel::ColumnCount; ++column) {
    std::vector<double> sort;
    for (int round = 0; round < std::max(1, rounds / 4); ++round) {
      for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        QElapsedTimer timer;
        timer.start();
        view.header()->setSortIndicator(column, order);
        QApplication::processEvents();
        sort.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
      }
    }
    const TFigures sorting = Summary(sort);
    std::printf("Sort %d rules by \"%s\": median %.2f ms, max %.2f ms\n", count,
                qPrintable(rules.headerData(column, Qt::Horizontal).toString()), sorting.Median,
                sorting.Max);
  }
  return 0;
}
