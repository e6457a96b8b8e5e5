#include "tests/engine/support/engine_models.h"

#include "engine/sweep_rays.h"

namespace raykite::testing {

layer_model make_model(const std::vector<layer_spec>& layers) {
    layer_model model;
    model.nl = static_cast<int>(layers.size());
    for (int i = 1; i <= model.nl; ++i) {
        const layer_spec& layer = layers[static_cast<std::size_t>(i - 1)];
        model.vt[i] = layer.vt;
        model.vb[i] = layer.vb;
        model.dz[i] = layer.dz;
    }
    model.vt[model.nl + 1] = -1.0f;
    return model;
}

layer_model single_gradient_model() { return make_model({{2.0f, 8.0f, 30.0f}}); }

layer_model sil_crust_model() {
    return make_model({{3.53f, 4.47f, 1.0f},
                       {4.47f, 5.16f, 1.0f},
                       {5.16f, 5.60f, 1.0f},
                       {5.60f, 5.96f, 1.0f},
                       {5.96f, 6.50f, 2.0f},
                       {6.50f, 6.73f, 3.0f},
                       {6.73f, 7.20f, 11.0f},
                       {7.20f, 7.40f, 12.0f},
                       {7.40f, 8.00f, 58.0f}});
}

layer_model stacked_reflector_model() {
    std::vector<layer_spec> layers;
    float vt = 1.5f;
    for (int i = 1; i <= max_layers; ++i) {
        const float vb = vt + 0.1f;
        layers.push_back({vt, vb, 2.0f});
        vt = vb + 0.15f;  // the jump that makes the interface a reflector
    }
    return make_model(layers);
}

layer_flags single_passes() {
    layer_flags npass;
    npass.fill(1);
    return npass;
}

sweep_points run_sweep(const layer_model& model, const layer_flags& irefl, const layer_flags& npass,
                       sweep_settings settings, int capacity) {
    sweep_points points;
    const auto size = static_cast<std::size_t>(capacity);
    points.ila.resize(size);
    points.p.resize(size);
    points.x.resize(size);
    points.t.resize(size);
    points.complete = sweep_rays(model.nl, model.vt, model.vb, model.dz, settings.pmin,
                                 settings.pmax, settings.dp, irefl, npass, points.npts, points.ila,
                                 points.p, points.x, points.t);
    const auto n = static_cast<std::size_t>(points.npts);
    points.ila.resize(n);
    points.p.resize(n);
    points.x.resize(n);
    points.t.resize(n);
    return points;
}

}  // namespace raykite::testing
