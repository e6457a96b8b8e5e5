// Model preparation of the refresh, then the sweep with the program's fixed settings.
#include "engine/prepare_sweep.h"

#include <algorithm>
#include <cmath>

#include "engine/sweep_rays.h"

namespace raykite {

void snap_constant_layers(int current_layer, layer_model& model) {
    const int last = std::min(current_layer, model.nl);
    for (int i = 1; i <= last; ++i) {
        if (same_speed(model.vt[i], model.vb[i])) {
            model.vb[i] = model.vt[i];
        }
    }
}

void set_reflector_flags(const layer_model& model, layer_flags& irefl) {
    for (int i = 1; i <= model.nl - 1; ++i) {
        irefl[i] = speeds_differ(model.vt[i + 1], model.vb[i]) ? 1 : 0;
    }
    if (model.nl >= 1) {
        irefl[model.nl] = 0;
    }
}

bool sweep_for_refresh(layer_model& model, int current_layer, float source_depth_km,
                       float receiver_depth_km, layer_flags& irefl, int& npts, std::span<int> ila,
                       std::span<float> p, std::span<float> x, std::span<float> t) {
    snap_constant_layers(current_layer, model);
    set_reflector_flags(model, irefl);

    // The rays leave the source and reach the receiver below the surface: the first layer's
    // two-way thickness is (dz(1) - source depth) + (dz(1) - receiver depth).
    layer_array thinned_dz = model.dz;
    thinned_dz[1] = thinned_dz[1] - (source_depth_km + receiver_depth_km) / 2.0f;

    layer_flags npass;
    npass.fill(1);
    return sweep_rays(model.nl, model.vt, model.vb, thinned_dz, sweep_pmin, sweep_pmax, sweep_dp,
                      irefl, npass, npts, ila, p, x, t);
}

}  // namespace raykite
