#include "buildtime.h"

namespace korvane {

// Kept to this one small unit: the compiler cache cannot reuse what names the clock.
QString BuildDate() {
  return QStringLiteral(__DATE__);
}

QString BuildTime() {
  return QStringLiteral(__TIME__);
}

}  // namespace korvane
