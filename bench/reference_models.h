// The models the sweep and the refresh are measured on, and that the engine tests check the
// fast sweep against: one gradient layer, the continuous crust of the South Iceland Lowland
// network, and the deepest model the program holds.
#pragma once

#include <array>
#include <initializer_list>

#include "model/layer_model.h"

namespace raykite::reference_models {

struct layer_values {
    float vt;  // km/s
    float vb;  // km/s
    float dz;  // km
};

// Layers 1..n, terminating element vt = -1; S velocities and densities 0.
template <class Layers>
layer_model model_of(const Layers& layers) {
    layer_model model;
    for (const layer_values& layer : layers) {
        ++model.nl;
        model.vt[model.nl] = layer.vt;
        model.vb[model.nl] = layer.vb;
        model.dz[model.nl] = layer.dz;
    }
    model.vt[model.nl + 1] = -1.0f;
    return model;
}

inline layer_model model_of(std::initializer_list<layer_values> layers) {
    return model_of<std::initializer_list<layer_values>>(layers);
}

// vt 2, vb 8 km/s over 30 km.
inline layer_model one_gradient_layer() { return model_of({{2.0f, 8.0f, 30.0f}}); }

// Nine layers, velocity continuous across every interface: no reflectors.
inline layer_model sil_crust() {
    return model_of({{3.53f, 4.47f, 1.0f},
                     {4.47f, 5.16f, 1.0f},
                     {5.16f, 5.60f, 1.0f},
                     {5.60f, 5.96f, 1.0f},
                     {5.96f, 6.50f, 2.0f},
                     {6.50f, 6.73f, 3.0f},
                     {6.73f, 7.20f, 11.0f},
                     {7.20f, 7.40f, 12.0f},
                     {7.40f, 8.00f, 58.0f}});
}

// The published 1-D starting model of the crustal shot of the shared data: six layers, a
// near-constant upper crust, a low-velocity layer and a constant upper mantle.
inline layer_model crustal_shot_start() {
    return model_of({{4.36f, 4.39f, 0.09f},
                     {5.57f, 6.00f, 3.33f},
                     {6.15f, 6.16f, 9.72f},
                     {6.16f, 6.11f, 9.01f},
                     {6.52f, 6.62f, 13.40f},
                     {7.91f, 7.91f, 10.59f}});
}

// The phase codes of the crustal shot's picks as --phase texts: 1 first arrivals through the
// upper crust, 2 a mid-crustal reflection or the lower crust's turning wave, 3 the reflection
// from the crust's base, 5 the mantle's head wave.
inline constexpr std::array<const char*, 4> crustal_shot_phases = {
    "1=direct,turn-1,turn-2,turn-3,head-2,head-3", "2=refl-3,refl-4,turn-5", "3=refl-5",
    "5=head-6,turn-6"};

// 24 gradient layers of 2 km, vt(1) = 1.5 km/s, a jump of 0.15 km/s (a reflector) at every
// interface.
inline layer_model reflector_stack() {
    layer_model model;
    float vt = 1.5f;
    for (int i = 1; i <= max_layers; ++i) {
        const float vb = vt + 0.1f;
        model.vt[i] = vt;
        model.vb[i] = vb;
        model.dz[i] = 2.0f;
        vt = vb + 0.15f;
    }
    model.nl = max_layers;
    model.vt[model.nl + 1] = -1.0f;
    return model;
}

}  // namespace raykite::reference_models
