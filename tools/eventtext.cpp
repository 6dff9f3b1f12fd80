/*
 * Turns an event record into the texts the tray shows. Record times are converted to QDateTime
 * through FromDateTime and formatted with the system locale, without the time zone. A row's text
 * is built as a list of plain and bold runs, which the delegate paints one by one and EventRowText
 * joins into plain text.
 */
#include "eventtext.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <chrono>

#include "datetime.h"
#include "ruledata.h"

namespace korvane {
namespace {

QDateTime ToQDateTime(double time) {
  // FromDateTime yields a time point; its distance from the epoch is cut to whole milliseconds for
  // QDateTime.
  const auto since = FromDateTime(time).time_since_epoch();
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The locale's long time format without its time zone: an event list shows wall-clock time.
QString TimeFormat() {
  // Built once. Qt writes the time zone as a run of "t", so a format such as "HH:mm:ss t" becomes
  // "HH:mm:ss" together with the space before it.
  static const QRegularExpression zone(QStringLiteral("\\s*t+"));
  QString format = QLocale::system().timeFormat(QLocale::LongFormat);
  return format.remove(zone).trimmed();
}

QString FromUtf8(const std::string& text) {
  // The size is passed explicitly, so the whole std::string converts and not just the text up to a
  // zero byte.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString EventTimeText(double time) {
  return QLocale::system().toString(ToQDateTime(time).time(), TimeFormat());
}

QString EventDateTimeText(double time) {
  return QLocale::system().toString(ToQDateTime(time).date(), QLocale::ShortFormat) +
         QStringLiteral(", ") + EventTimeText(time);
}

std::vector<TRowPiece> EventRowPieces(const TRuleData& event) {
  // Every row begins with the same two runs: the time followed by ": Rule: " in normal type, then
  // the rule name in bold.
  std::vector<TRowPiece> pieces{{EventTimeText(event.Time) + QStringLiteral(": Rule: "), false},
                                {FromUtf8(event.RuleName), true}};
  // A non-empty pop-up message replaces all of the source, value, status and device parts.
  if (!event.Message.empty()) {
    pieces.push_back({QStringLiteral("; ") + FromUtf8(event.Message), false});
    return pieces;
  }
  // A cold start takes its source from the IP field and has no device part; every other kind names
  // the sensor and adds "; Device: ".
  const bool coldStart = event.Kind == ekColdStart;
  pieces.push_back({QStringLiteral("; Source: "), false});
  pieces.push_back({FromUtf8(coldStart ? event.IP : event.SensorName), true});
  QString rest = QStringLiteral(" = ") + FromUtf8(event.Value) + QStringLiteral("; Status: ") +
                 FromUtf8(event.State);
  if (!coldStart) {
    rest += QStringLiteral("; Device: ") + FromUtf8(event.DeviceName);
  }
  pieces.push_back({rest, false});
  return pieces;
}

QString EventRowText(const TRuleData& event) {
  QString text;
  for (const TRowPiece& piece : EventRowPieces(event)) {
    // Only the text is kept here; the bold flags are dropped.
    text += piece.Text;
  }
  return text;
}

}  // namespace korvane
