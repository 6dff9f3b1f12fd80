// The activity log as both desktop programs show it: the newest line last and followed while
// the list is scrolled to its end; scrolling up stops the following (and says so) until the
// user follows again. It keeps the last 5,000 lines, can be filtered, and its lines can be
// selected and copied. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace korvane {

inline constexpr int kLogListLimit = 5000;  // more lines than this trim the list
inline constexpr int kLogListTrim = 500;    // the oldest lines removed at a time

class TLogView : public QWidget {
  Q_OBJECT

 public:
  explicit TLogView(QWidget* parent = nullptr);

  // Appends `line`; a list holding more than kLogListLimit lines first loses its
  // kLogListTrim oldest ones.
  void AddLine(const QString& line);
  // Shows only the lines that hold `text` (case does not matter); empty: all.
  void SetFilter(const QString& text);
  // Whether new lines are scrolled into view.
  bool Following() const { return following_; }
  void Follow();
  // The selected lines, in the list's order, one per line.
  QString SelectedText() const;
  void CopySelection() const;

  QListWidget& List() const { return *list_; }
  QLineEdit& FilterEdit() const { return *filter_; }

 signals:
  // The user asked to see the rule a line is about (its context menu).
  void RuleRequested(const QString& line);
  // A line was double-clicked.
  void LineDoubleClicked(const QString& line);

 private:
  void Scrolled(int value);
  void ShowFollowing(bool following);
  bool Matches(const QString& line) const;
  void ContextMenu(const QPoint& at);

  QListWidget* list_;
  QLineEdit* filter_;
  QWidget* pausedBar_;
  QLabel* pausedLabel_;
  QPushButton* followButton_;
  QString filterText_;
  bool following_ = true;
  bool adding_ = false;  // scroll changes made while adding a line are not the user's
};

}  // namespace korvane
