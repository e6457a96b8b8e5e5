/*
 * Builds the double-precision layers the ray tracing works on from the stored model. One pass runs
 * from the top down, adding up thicknesses so that each layer knows the depth of its top. The
 * source and receiver are checked last, because the base they are compared with comes from the
 * last layer.
 */
#include "analysis/analysis_model.h"

#include <cmath>
#include <sstream>

#include "core/raykite_error.h"
#include "model/same_speed.h"

namespace raykite {
namespace {

void check_depth(const char* what, double depth_km, double base_km) {
    if (std::isfinite(depth_km) && depth_km >= 0.0 && depth_km <= base_km) return;
    std::ostringstream line;
    line << what << " depth " << depth_km * 1000.0 << " m lies outside the model (0 to "
         << base_km * 1000.0 << " m)";
    throw raykite_error(line.str());
}

}  // namespace

analysis_model prepare_analysis_model(const layer_model& model, shot_geometry geometry) {
    if (model.nl < 1 || model.nl > max_layers) {
        throw raykite_error("the model has " + std::to_string(model.nl) +
                            " layers; the analysis needs 1 to " + std::to_string(max_layers));
    }
    analysis_model prepared;
    prepared.geometry = geometry;
    double top_km = 0.0;
    for (int i = 1; i <= model.nl; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const float vt = model.vt[k];
        // Copying vt makes the two speeds exactly equal, which constant() relies on, as it
        // compares with ==.
        const float vb = same_speed(model.vt[k], model.vb[k]) ? vt : model.vb[k];
        analysis_layer layer;
        layer.vt_kmps = vt;
        layer.vb_kmps = vb;
        layer.dz_km = model.dz[k];
        layer.top_km = top_km;
        // The bound on i also keeps vt[k + 1] from being read below the last layer.
        layer.reflector_at_base = i < model.nl && speeds_differ(model.vt[k + 1], vb);
        // Written as negated comparisons so that NaN is refused too. It tests the stored vb, since
        // the local one may be a copy of vt.
        if (!(vt > 0.0f) || !(model.vb[k] > 0.0f) || !(model.dz[k] >= 0.0f)) {
            throw raykite_error("layer " + std::to_string(i) +
                                " needs velocities above 0 and a thickness of 0 or more");
        }
        top_km += layer.dz_km;
        prepared.layers.push_back(layer);
    }
    check_shot_depths(prepared);
    return prepared;
}

void check_shot_depths(const analysis_model& prepared) {
    check_depth("source", prepared.geometry.source_depth_km, prepared.base_km());
    check_depth("receiver", prepared.geometry.receiver_depth_km, prepared.base_km());
}

}  // namespace raykite
