// Arrival times along the travel-time branches that raykite draws, at chosen offsets.
#pragma once

#include <vector>

#include "model/layer_model.h"

namespace raykite::synth {

struct arrival {
    float t = 0.0f;  // s, unreduced
    int layer = 0;   // the branch: the layer the ray turned in or reflected at
};

// The sweep of raykite's refresh (every layer prepared as the current one would be), then,
// for every offset (km), every crossing of a branch at that offset, with the time
// interpolated linearly between the two neighbouring points of the branch. A branch is all
// points of one layer in the order the sweep emits them, as raykite joins them into its
// curve. Source and receiver depths in km.
std::vector<std::vector<arrival>> arrivals_at(const layer_model& model, float source_depth_km,
                                              float receiver_depth_km,
                                              const std::vector<float>& offsets_km);

}  // namespace raykite::synth
