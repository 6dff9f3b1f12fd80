// When this program was built, as the compiler saw the clock.
#pragma once

#include <QString>

namespace korvane {

QString BuildDate();  // "Dec 15 2026"
QString BuildTime();  // "08:30:00"

}  // namespace korvane
