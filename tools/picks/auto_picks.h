// raykite-picks --auto: the first breaks of a recorded gather (SEG-2 or SEG-Y), picked
// blind over each trace or, guided, near a branch of a model.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gather/station_geometry.h"

namespace raykite {

struct auto_request {
    std::string gather;
    std::string shots_file, receivers_file;  // SEG-2 geometry by station number
    record_corrections corrections;
    std::string settings;  // "shallow", "crustal", or empty: by the sample interval
    std::string guided_branch;  // e.g. "turn-3"; empty for blind picking
    double guided_half_s = 0.0;
    std::string model;  // the binary model file the branch comes from
    std::optional<double> air_speed_mps;  // instead of the settings' speed of sound
    std::optional<int> curve_pieces;      // instead of the settings' first-arrival curve
};

struct auto_pick {
    int shot = 0;      // station numbers (SEG-Y: 0 and the trace's position from 1)
    int receiver = 0;
    double offset_m = 0.0;
    double t_s = 0.0;  // from the shot
    double uncertainty_s = 0.0;
};

struct auto_result {
    std::vector<auto_pick> picks;  // in trace order
    int traces = 0;
    std::string settings;  // the settings used
};

// Throws raykite_error with one line for a gather, geometry or model it cannot use.
auto_result auto_picks(const auto_request& request);

// "shot,receiver,offset_m,t_s,uncertainty_s" and one row per pick.
std::string auto_picks_csv(const std::vector<auto_pick>& picks);

}  // namespace raykite
