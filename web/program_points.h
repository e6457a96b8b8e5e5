// The points raykite itself computes for the live model: its sweep as every refresh runs it
// (the layers down to the current one made constant where they nearly are, the shot and
// receiver depths taken off the first layer), for the curves download.
#pragma once

#include <string>

#include "state/live_state.h"

namespace raykite::web {

struct program_points {
    // The header ila,p_s_per_km,x_km,t_s (and tred_s when the state reduces times), then
    // every point in the order the sweep emits it, the numbers as raykite holds them.
    std::string csv;
    bool cut = false;  // the sweep reached its capacity; the points it kept are there
};

program_points program_points_of(const live_state& state);

}  // namespace raykite::web
