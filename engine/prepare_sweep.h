// The ray sweep as every refresh of the program runs it, shared by the main program and
// raykite-curves so that both prepare the model the same way:
// 1. layers 1..current_layer whose base velocity differs from the top velocity by at most
//    same_speed_kmps are made exactly constant (vb = vt) in the model itself, so that later
//    listings and saved files show the snapped value; deeper layers are left as they are;
// 2. irefl(i) = 1 for i = 1..nl-1 where the velocity jumps by more than same_speed_kmps at
//    the base of layer i, else 0; irefl(nl) = 0;
// 3. sweep_rays runs with the program's fixed settings (sweep_pmin, sweep_pmax, sweep_dp,
//    one pass through every layer) on the model with dz(1) lowered by half the sum of the
//    source and receiver depths; the model's own dz(1) is never changed.
#pragma once

#include <span>

#include "model/layer_model.h"
#include "model/same_speed.h"

namespace raykite {

// Step 1. Touches layers 1..min(current_layer, nl) only, never the terminating element.
void snap_constant_layers(int current_layer, layer_model& model);

// Step 2. Elements 1..nl of irefl are written, the others left as they were.
void set_reflector_flags(const layer_model& model, layer_flags& irefl);

// Steps 1 to 3. source_depth_km and receiver_depth_km in km. The points go into the spans
// as sweep_rays fills them; returns false when the sweep was cut at their capacity.
bool sweep_for_refresh(layer_model& model, int current_layer, float source_depth_km,
                       float receiver_depth_km, layer_flags& irefl, int& npts, std::span<int> ila,
                       std::span<float> p, std::span<float> x, std::span<float> t);

}  // namespace raykite
