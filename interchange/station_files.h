// Field geometry by station number, and picks that name their stations instead of positions.
//
// A station file (".geo"): one station per line, "number x y z" in metres (x along the
// profile, z the elevation); blank lines and text after "#" are skipped. A station pick
// table: one pick per line, "shot receiver time earliest latest" (station numbers, then the
// time from the shot and the earliest and latest plausible times, s), the interval taken as
// the pick's uncertainty: half its width.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace raykite {

struct station {
    int number = 0;
    double x_m = 0.0;
    double y_m = 0.0;
    double z_m = 0.0;
};

struct station_pick {
    int shot = 0;      // the shot's station number
    int receiver = 0;  // the receiver's station number
    double t_s = 0.0;
    double uncertainty_s = 0.0;  // half the earliest-to-latest interval
    std::size_t line = 0;
};

// Throws raykite_error naming `source` and the line for a line that is not four numbers, a
// station number that is not a whole number from 1, or a number given twice.
std::vector<station> read_station_file(std::string_view text, const std::string& source);

// Throws raykite_error naming `source` and the line for a line that is not five numbers, a
// station that is not a whole number from 1, or an interval that does not hold the time
// with some width (earliest <= time <= latest, earliest < latest).
std::vector<station_pick> read_station_picks(std::string_view text, const std::string& source);

// The station of that number, if the list holds it.
std::optional<station> station_numbered(const std::vector<station>& stations, int number);

}  // namespace raykite
