// Picks that name their stations instead of positions (the stations' positions come from the
// line's geometry files, gather/station_geometry.h). A station pick table: one pick per line,
// "shot receiver time earliest latest" (station numbers, then the time from the shot and the
// earliest and latest plausible times, s), the interval taken as the pick's uncertainty: half
// its width; blank lines and text after "#" are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace raykite {

struct station_pick {
    int shot = 0;      // the shot's station number
    int receiver = 0;  // the receiver's station number
    double t_s = 0.0;
    double uncertainty_s = 0.0;  // half the earliest-to-latest interval
    std::size_t line = 0;
};

// Throws raykite_error naming `source` and the line for a line that is not five numbers, a
// station that is not a whole number from 1, or an interval that does not hold the time
// with some width (earliest <= time <= latest, earliest < latest).
std::vector<station_pick> read_station_picks(std::string_view text, const std::string& source);

}  // namespace raykite
