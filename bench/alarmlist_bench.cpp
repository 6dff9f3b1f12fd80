// The client's Alarms view with many alarms: how long the listed table takes to show, a typed
// text and a kind to filter it, a click on a column title to sort it and a pushed change to
// reach the sorted view, model, filter and view together (the view shown offscreen, so that
// its layout counts too). Prints its figures; the target for filtering and sorting 1,000
// alarms is under 100 ms.
//
// usage: alarmlist_bench [ALARMS] [ROUNDS]   (defaults 1000 and 20)
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alarm.h"
#include "alarmfiltermodel.h"
#include "alarmlistmodel.h"

namespace {

korvane::TAlarm SampleAlarm(int id) {
  korvane::TAlarm alarm;
  alarm.ID = id;
  alarm.RuleID = id % 40 + 1;
  alarm.RuleName = "Rack " + std::to_string(id % 40 + 1) + (id % 2 == 0 ? " cold" : " hot");
  alarm.IP = "127.0." + std::to_string(id / 250) + "." + std::to_string(id % 250 + 2);
  alarm.DeviceName = "Box " + std::to_string(id % 97);
  alarm.Source = id % 3 == 0 ? "Humidity" : "Temperature " + std::to_string(id % 11);
  alarm.Open = id % 4 == 0 ? 0 : 1;
  alarm.FirstSeen = 1.7e9 + id * 7.0;
  alarm.LastSeen = alarm.FirstSeen + (id % 13) * 60.0;
  alarm.Count = id % 17 + 1;
  alarm.Value = std::to_string(20 + id % 30) + "." + std::to_string(id % 10);
  alarm.Unit = "C";
  if (id % 5 == 0) {
    alarm.AckBy = "operator user" + std::to_string(id % 3);
    alarm.AckAt = alarm.LastSeen;
  }
  return alarm;
}

struct TFigures {
  double Median;
  double Max;
};

TFigures Summary(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.back()};
}

double Milliseconds(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  if (count <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: alarmlist_bench [ALARMS] [ROUNDS]\n");
    return 2;
  }
  std::vector<korvane::TAlarm> table;
  for (int id = 1; id <= count; ++id) {
    table.push_back(SampleAlarm(id));
  }

  korvane::TAlarmListModel alarms;
  korvane::TAlarmFilterModel shown;
  shown.setSourceModel(&alarms);
  shown.SetKind(korvane::TAlarmFilterModel::Kind::All);
  QTreeView view;
  view.setModel(&shown);
  view.setUniformRowHeights(true);
  view.setSortingEnabled(true);
  view.sortByColumn(korvane::TAlarmListModel::LastSeenColumn, Qt::DescendingOrder);
  view.resize(1200, 700);
  view.show();
  QApplication::processEvents();

  QElapsedTimer loading;
  loading.start();
  alarms.UpdateAll(table);
  QApplication::processEvents();
  std::printf("Show a listed table of %d alarms: %.2f ms\n", count, Milliseconds(loading));

  // Each round types a text and clears it again, as a user looking for one alarm after
  // another.
  std::vector<double> filter;
  int found = 0;
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    shown.SetText(QStringLiteral("box %1").arg(round % 9 + 1));
    QApplication::processEvents();  // the view lays out what it shows
    filter.push_back(Milliseconds(timer));
    found = shown.rowCount();
    shown.SetText(QString());
    QApplication::processEvents();
  }
  const TFigures byText = Summary(filter);
  std::printf(
      "Filter %d alarms by a text: median %.2f ms, max %.2f ms (%d shown; target < 100 ms)\n",
      count, byText.Median, byText.Max, found);

  std::vector<double> kinds;
  for (int round = 0; round < rounds; ++round) {
    for (const auto kind :
         {korvane::TAlarmFilterModel::Kind::Open, korvane::TAlarmFilterModel::Kind::Unacknowledged,
          korvane::TAlarmFilterModel::Kind::All}) {
      QElapsedTimer timer;
      timer.start();
      shown.SetKind(kind);
      QApplication::processEvents();
      kinds.push_back(Milliseconds(timer));
    }
  }
  const TFigures byKind = Summary(kinds);
  std::printf("Filter %d alarms by kind: median %.2f ms, max %.2f ms (target < 100 ms)\n", count,
              byKind.Median, byKind.Max);

  double worstSort = 0.0;
  for (int column = 0; column < korvane::TAlarmListModel::ColumnCount; ++column) {
    std::vector<double> sort;
    for (int round = 0; round < std::max(1, rounds / 4); ++round) {
      for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        QElapsedTimer timer;
        timer.start();
        view.header()->setSortIndicator(column, order);
        QApplication::processEvents();
        sort.push_back(Milliseconds(timer));
      }
    }
    const TFigures sorting = Summary(sort);
    worstSort = std::max(worstSort, sorting.Max);
    std::printf("Sort %d alarms by \"%s\": median %.2f ms, max %.2f ms\n", count,
                qPrintable(alarms.headerData(column, Qt::Horizontal).toString()), sorting.Median,
                sorting.Max);
  }
  std::printf("Sort %d alarms, slowest column: max %.2f ms (target < 100 ms)\n", count, worstSort);

  // Pushed changes into the sorted, filtered view: one repeat of an alarm at a time.
  view.header()->setSortIndicator(korvane::TAlarmListModel::LastSeenColumn, Qt::DescendingOrder);
  std::vector<double> changes;
  for (int round = 0; round < rounds * 5; ++round) {
    korvane::TAlarm repeat = table[static_cast<size_t>(round * 37 % count)];
    repeat.Count += round + 1;
    repeat.LastSeen += 3600.0 + round;
    repeat.Transition = korvane::alRepeated;
    QElapsedTimer timer;
    timer.start();
    alarms.Update(repeat);
    QApplication::processEvents();
    changes.push_back(Milliseconds(timer));
  }
  const TFigures pushed = Summary(changes);
  std::printf("A pushed change among %d alarms: median %.2f ms, max %.2f ms\n", count,
              pushed.Median, pushed.Max);
  return 0;
}
