// The picture: refresh_step recomputes the travel-time curves and redraws; redraw_step
// draws the T-X panel (frame, gray image, one curve per layer down to the current layer,
// picks) and the model panel from the points already held.
#pragma once

#include "driver/canvas.h"
#include "driver/run_state.h"

namespace raykite {

void refresh_step(run_state& state, canvas& plot);
void redraw_step(run_state& state, canvas& plot);

// Sorts the ray points of layers 1..last_layer into xa1 (offset) and xa2 (reduced time),
// layer after layer, each in emission order; sets layer_count and layer_start.
void gather_branches(ray_points& rays, int last_layer, float slowness);

}  // namespace raykite
