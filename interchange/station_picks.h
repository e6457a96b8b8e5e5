// Picks by station number, as the automatic picker and the page make them on recorded
// gathers, and the tables they are exported as once shot points and receivers have
// positions (the geometry files of the line, metres):
// - the multi-shot table of shot_picks.h (km): per shot a block "xshot +1 0 0" for the
//   receivers at or beyond it along x and "xshot -1 0 0" for those before it, each pick
//   "x t uncertainty code" with x the receiver's position; "0 0 0 -1" at the end;
// - CSV: shot,receiver,shot_x_m,receiver_x_m,offset_m,t_s,uncertainty_s,code;
// - the unified sensor table of 2-D tomography: the number of sensors, "# x y" and one line
//   per sensor (every shot point and receiver position once, x along the line and y its
//   elevation, the geometry files' z), then the number of picks, "# s g t err" and one line
//   per pick (s and g the sensors' numbers from 1, t and err in s).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gather/station_geometry.h"

namespace raykite {

struct station_pick {
    int shot = 0;
    int receiver = 0;
    double t_s = 0.0;
    double uncertainty_s = 0.0;
    int code = 1;
};

// A CSV table under a header naming at least shot, receiver and t_s, and optionally
// uncertainty_s and code (other columns, such as offset_m, are read past): what
// raykite-picks --auto --csv writes. A row that does not fit is refused with its line.
std::vector<station_pick> read_station_picks(std::string_view text, const std::string& source);

// The exports; a shot or receiver without a position throws raykite_error naming it.
std::string station_shot_table(const std::vector<station_pick>& picks, const station_table& shots,
                               const station_table& receivers);
std::string station_csv(const std::vector<station_pick>& picks, const station_table& shots,
                        const station_table& receivers);
std::string station_unified_table(const std::vector<station_pick>& picks,
                                  const station_table& shots, const station_table& receivers);

}  // namespace raykite
