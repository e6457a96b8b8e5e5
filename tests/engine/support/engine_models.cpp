/*
 * Supplies the engine tests with layer models and a way to run the sweep on them. The models are
 * forwarded from the reference models under bench, so a change there also changes what these tests
 * compute.
 */
#include "tests/engine/support/engine_models.h"

#include "bench/reference_models.h"
#include "engine/sweep_rays.h"

namespace raykite::testing {

layer_model make_model(const std::vector<layer_spec>& layers) {
    return reference_models::model_of(layers);
}

layer_model single_gradient_model() { return reference_models::one_gradient_layer(); }

layer_model sil_crust_model() { return reference_models::sil_crust(); }

layer_model stacked_reflector_model() { return reference_models::reflector_stack(); }

layer_flags single_passes() {
    layer_flags npass;
    npass.fill(1);
    return npass;
}

sweep_points run_sweep(const layer_model& model, const layer_flags& irefl, const layer_flags& npass,
                       sweep_settings settings, int capacity) {
    sweep_points points;
    // sweep_rays fills arrays sized beforehand and sets npts, so the trimming has to follow the
    // call. Without it, unused elements would look like points.
    points.resize(static_cast<std::size_t>(capacity));
    points.complete = sweep_rays(model.nl, model.vt, model.vb, model.dz, settings.pmin,
                                 settings.pmax, settings.dp, irefl, npass, points.npts, points.ila,
                                 points.p, points.x, points.t);
    points.resize(static_cast<std::size_t>(points.npts));
    return points;
}

}  // namespace raykite::testing
