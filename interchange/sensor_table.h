// The unified table of sensors and shot-geophone-time data that 2-D travel-time tomography
// packages read: the number of sensors, a "#x y" line naming the columns, one sensor per
// line (x along the profile and the elevation, m); then the number of data, a "#s g t err"
// line, one datum per line (shot and geophone as sensor numbers from 1, time and its
// uncertainty in s). Text after "#" on any other line is a comment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace raykite {

struct sensor_point {
    double x_m = 0.0;
    double elevation_m = 0.0;
};

struct sensor_datum {
    int shot = 0;      // sensor number from 1
    int geophone = 0;  // sensor number from 1
    double t_s = 0.0;
    double uncertainty_s = 0.0;
};

struct sensor_table {
    std::vector<sensor_point> sensors;
    std::vector<sensor_datum> data;
};

// The table's text (written by station_unified_table, interchange/station_picks.h) read
// back: the column lines may name the columns in any order (sensors: x and
// y or z, the elevation; data: s, g, t and optionally err). Throws raykite_error naming
// `source` and the line for anything else, a count that the lines do not hold, or a datum
// naming a sensor the table does not have.
sensor_table read_sensor_table(std::string_view text, const std::string& source);

}  // namespace raykite
