// Where the traces of a shot record lie: positions of shot points and receivers by station
// number (the geometry files of a line: "number x y z" per line, metres), a record's own
// corrections, and the signed offset and start time of every trace.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gather/seg2_file.h"

namespace raykite {

struct station_position {
    double x_m = 0.0;
    double y_m = 0.0;
    double z_m = 0.0;
};

using station_table = std::map<int, station_position>;  // station number -> position

// A geometry file's text: "number x y z" per line (a missing y or z is 0; blank lines and
// text after "#" are skipped). A line that does not fit, or a station given twice, throws
// raykite_error naming `source` and the line.
station_table parse_station_table(std::string_view text, const std::string& source);
station_table read_station_table(const std::string& path);

// What a record's headers got wrong: its shot point, and a shift added to every time (for a
// trigger that fired early or late).
struct record_corrections {
    std::optional<int> shot_point;
    double time_shift_s = 0.0;
};

struct placed_trace {
    int shot_station = 0;
    int receiver_station = 0;
    double offset_m = 0.0;  // receiver minus shot, signed by x (by y on a line along y)
    double start_s = 0.0;   // time of the first sample from the shot
};

// Every trace of `gather` placed: stations from the descriptor strings (the shot point from
// `corrections` when given), positions from `shots` and `receivers` when given, else the
// locations of the strings (metres). A missing station or position throws raykite_error
// naming `source` and the trace.
std::vector<placed_trace> place_traces(const seg2_gather& gather, const station_table* shots,
                                       const station_table* receivers,
                                       const record_corrections& corrections,
                                       const std::string& source);

}  // namespace raykite
