// The model as the analysis uses it: the stored layers in double precision after the
// program's rules (a layer whose velocities differ by at most same_speed_kmps is constant; an
// interface whose velocity jumps by more than that is a reflector), with a source and a
// receiver at any depth inside it.
#pragma once

#include <vector>

#include "model/layer_model.h"

namespace raykite {

struct analysis_layer {
    double vt_kmps = 0.0;
    double vb_kmps = 0.0;
    double dz_km = 0.0;
    double top_km = 0.0;             // depth of the layer's top below the model's datum
    bool reflector_at_base = false;  // never for the last layer

    double base_km() const { return top_km + dz_km; }
    bool constant() const { return vt_kmps == vb_kmps; }
};

struct shot_geometry {
    double source_depth_km = 0.0;
    double receiver_depth_km = 0.0;
};

struct analysis_model {
    std::vector<analysis_layer> layers;  // layer i is layers[i - 1]
    shot_geometry geometry;

    double base_km() const { return layers.empty() ? 0.0 : layers.back().base_km(); }
    const analysis_layer& layer(int i) const { return layers[static_cast<std::size_t>(i - 1)]; }
};

// Throws raykite_error with one line when the model has no layers or a depth lies above the
// datum or below the model's base.
analysis_model prepare_analysis_model(const layer_model& model, shot_geometry geometry);

// Throws raykite_error with one line when the model's source or receiver lies above the datum
// or below the model's base; every way of preparing a model ends with it.
void check_shot_depths(const analysis_model& prepared);

}  // namespace raykite
