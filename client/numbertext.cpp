/*
 * Converts between doubles and field text with the user's default locale and no group separators,
 * falls back to the C locale when reading, and reads integers with a fallback value.
 */
#include "numbertext.h"

#include <QLocale>
#include <cmath>

namespace korvane {
namespace {

QLocale UserLocale() {
  QLocale locale;
  // So 1234.5 is written as "1234.5" rather than with a group separator.
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

}  // namespace

QString RealToText(double value) {
  return UserLocale().toString(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> TextToReal(const QString& text) {
  const QString trimmed = text.trimmed();
  bool ok = false;
  double value = UserLocale().toDouble(trimmed, &ok);
  if (!ok) {
    // Rules files and older texts write the point whatever the locale.
    value = QLocale::c().toDouble(trimmed, &ok);
  }
  // Infinite or NaN results are refused even when the text was read.
  if (!ok || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

int32_t IntOrDefault(const QString& text, int32_t fallback) {
  bool ok = false;
  // Non-numeric or out-of-range text leaves ok false, which gives the fallback.
  const int32_t value = text.trimmed().toInt(&ok);
  return ok ? value : fallback;
}

}  // namespace korvane
