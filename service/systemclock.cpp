/*
 * Keeps the calendar-time source that WallNow calls; the other clock members are inline.
 */
#include "systemclock.h"

#include <utility>

namespace korvane {

TSystemClock::TSystemClock(TWallSource wall) : wall_(std::move(wall)) {}

}  // namespace korvane
