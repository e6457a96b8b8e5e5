// Models and a sweep runner shared by the engine tests.
#pragma once

#include <vector>

#include "bench/reference_models.h"
#include "model/layer_model.h"

namespace raykite::testing {

using layer_spec = reference_models::layer_values;

// Layers 1..n from `layers`, terminating element vt = -1; densities and S velocities 0.
layer_model make_model(const std::vector<layer_spec>& layers);

// One gradient layer: vt 2, vb 8, dz 30 km.
layer_model single_gradient_model();
// The continuous-gradient crust of the South Iceland Lowland network, 9 layers.
layer_model sil_crust_model();
// 24 gradient layers with a velocity jump at every interface; vt(1) = 1.5 km/s.
layer_model stacked_reflector_model();

// npass = 1 in every element.
layer_flags single_passes();

struct sweep_points {
    int npts = 0;
    bool complete = false;
    std::vector<int> ila;
    std::vector<float> p;
    std::vector<float> x;
    std::vector<float> t;

    // Every array to `n` points: the capacity before a sweep, the points found after it.
    void resize(std::size_t n) {
        ila.resize(n);
        p.resize(n);
        x.resize(n);
        t.resize(n);
    }
};

struct sweep_settings {
    float pmin = 0.0f;
    float pmax = 40.0f;
    float dp = 0.0001f;
};

// sweep_rays into arrays of `capacity` points, trimmed to the points written.
sweep_points run_sweep(const layer_model& model, const layer_flags& irefl, const layer_flags& npass,
                       sweep_settings settings, int capacity = 960000);

}  // namespace raykite::testing
