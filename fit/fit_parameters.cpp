#include "fit/fit_parameters.h"

#include <algorithm>
#include <cmath>

#include "core/raykite_error.h"
#include "model/same_speed.h"

namespace raykite {
namespace {

// The sweep's and the analysis's rule for a constant layer.
bool constant_layer(const layer_model& model, int layer) {
    return same_speed(model.vt[layer], model.vb[layer]);
}

free_parameter speed_parameter(int layer, fit_parameter_kind kind, double start,
                               const fit_request& request) {
    return {layer, kind, start, request.min_speed_kmps, std::max(request.prior_speed_kmps, 0.0),
            1.0};
}

}  // namespace

std::vector<free_parameter> choose_parameters(const layer_model& model,
                                              const fit_request& request) {
    if (request.layers.empty()) throw raykite_error("fit: no layer to fit");
    std::vector<int> layers = request.layers;
    std::sort(layers.begin(), layers.end());
    std::vector<free_parameter> chosen;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const int i = layers[k];
        if (i < 1 || i > model.nl) {
            throw raykite_error("fit: layer " + std::to_string(i) + " is not in the model (1 to " +
                                std::to_string(model.nl) + ")");
        }
        if (k > 0 && layers[k - 1] == i) {
            throw raykite_error("fit: layer " + std::to_string(i) + " is named twice");
        }
        const bool tied = constant_layer(model, i) && !request.free_constant_layers;
        if (tied && (request.fit_vt || request.fit_vb)) {
            chosen.push_back(speed_parameter(i, fit_parameter_kind::v, model.vt[i], request));
        } else {
            if (request.fit_vt)
                chosen.push_back(speed_parameter(i, fit_parameter_kind::vt, model.vt[i], request));
            if (request.fit_vb)
                chosen.push_back(speed_parameter(i, fit_parameter_kind::vb, model.vb[i], request));
        }
        if (request.fit_dz) {
            chosen.push_back({i, fit_parameter_kind::dz, model.dz[i], request.min_thickness_km,
                              std::max(request.prior_thickness_km, 0.0), 1.0});
        }
    }
    if (chosen.empty()) throw raykite_error("fit: no parameter to fit (none of vt, vb, dz)");
    for (const free_parameter& p : chosen) {
        const bool speed = p.kind != fit_parameter_kind::dz;
        if (speed ? p.start <= p.lower : p.start < p.lower) {
            throw raykite_error("fit: layer " + std::to_string(p.layer) + " " +
                                parameter_name(p.kind) + " " + std::to_string(p.start) +
                                (speed ? " km/s is not above " : " km is below ") +
                                std::to_string(p.lower));
        }
    }
    return chosen;
}

double parameter_value(const layer_model& model, const free_parameter& parameter) {
    switch (parameter.kind) {
        case fit_parameter_kind::vt:
        case fit_parameter_kind::v:
            return model.vt[parameter.layer];
        case fit_parameter_kind::vb:
            return model.vb[parameter.layer];
        case fit_parameter_kind::dz:
            return model.dz[parameter.layer];
    }
    return 0.0;
}

layer_model with_parameters(const layer_model& model, std::span<const free_parameter> parameters,
                            std::span<const double> values) {
    layer_model changed = model;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        const int i = parameters[k].layer;
        const float value = static_cast<float>(values[k]);
        switch (parameters[k].kind) {
            case fit_parameter_kind::vt:
                changed.vt[i] = value;
                break;
            case fit_parameter_kind::vb:
                changed.vb[i] = value;
                break;
            case fit_parameter_kind::v:
                changed.vt[i] = changed.vb[i] = value;
                break;
            case fit_parameter_kind::dz:
                changed.dz[i] = value;
                break;
        }
    }
    return changed;
}

}  // namespace raykite
