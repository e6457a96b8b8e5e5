// Hand picks by station with an interval: one pick per line, "shot receiver time earliest
// latest" (station numbers, then the time from the shot and the earliest and latest
// plausible times, s), as a picking program's hand picks come; the pick's uncertainty is half
// the interval. Blank lines and text after "#" are skipped; phase code 1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interchange/station_picks.h"

namespace raykite {

// Throws raykite_error naming `source` and the line for a line that is not five numbers, a
// station that is not a whole number from 1, or an interval that does not hold the time
// with some width (earliest <= time <= latest, earliest < latest).
std::vector<station_pick> read_interval_picks(std::string_view text, const std::string& source);

}  // namespace raykite
