// Lets one column of a list take up the width the other columns leave, as the window grows
// or shrinks, while every column stays resizable by hand: the rule list's condition column
// holds the live values, which must not be cut. GUI thread only.
#pragma once

#include <QObject>

class QTreeView;

namespace korvane {

class TColumnFitter : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 120;

  // `view` must outlive the fitter; the fitter is no Qt child of it, so that it is gone
  // before the view starts to go.
  TColumnFitter(QTreeView& view, int column);
  ~TColumnFitter() override;

  // Gives `column` the width the others leave (at least kMinimumWidth).
  void Fit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTreeView& view_;
  int column_;
};

}  // namespace korvane
