/*
 * Turns a fit request into a flat list of numbers that a solver can move, and turns such a list
 * back into layers. choose_parameters copies the model to double precision, makes the parameters
 * layer by layer, settles the start of tied layers, narrows the bounds and then derives the
 * velocity orders from that start. Parameters, constraint terms and the vector p share one index,
 * so the order of the parameters must stay as choose_parameters left it. with_parameters applies p
 * to a copy of the layers, stored_model rounds the result to single precision, and slack and
 * keeps_constraints test p alone.
 */
#include "fit/fit_parameters.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/raykite_error.h"
#include "model/same_speed.h"

namespace raykite {
namespace {

// The sweep's and the analysis's rule for a constant layer.
bool constant_layer(const layer_model& model, int layer) {
    return same_speed(model.vt[layer], model.vb[layer]);
}

// Default stream format: six significant digits without trailing zeros, so 5200.0 gives "5200".
std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The user's units: m/s and m.
std::string in_user_units(const free_parameter& p, double value) {
    // Values are held in km/s and km, so one factor serves both kinds: 5.2 km/s reads "5200 m/s"
    // and 0.35 km reads "350 m".
    return number(value * 1000.0) + (p.kind == fit_parameter_kind::dz ? " m" : " m/s");
}

// A layer's velocity at its top or base as a term of a constraint: a parameter index, or
// a constant when no parameter moves it.
struct velocity_term {
    // -1 marks a constant held in value. With an index the value stays 0, which lets add_order
    // subtract the two values without looking at the cases.
    int index = -1;
    double value = 0.0;
};

// A tied layer's v answers for both its top and its base, so both ends then return the same index.
// Constants come from chosen.start, which must therefore already hold the mean of a layer made
// constant.
velocity_term velocity_of(const fit_parameters& chosen, int layer, bool top) {
    for (std::size_t k = 0; k < chosen.parameters.size(); ++k) {
        const free_parameter& p = chosen.parameters[k];
        if (p.layer != layer) continue;
        if (p.kind == fit_parameter_kind::v || (top && p.kind == fit_parameter_kind::vt) ||
            (!top && p.kind == fit_parameter_kind::vb)) {
            return {static_cast<int>(k), 0.0};
        }
    }
    const std::size_t i = static_cast<std::size_t>(layer - 1);
    return {-1, top ? chosen.start.vt_kmps[i] : chosen.start.vb_kmps[i]};
}

// deeper >= shallower, when a parameter takes part.
void add_order(fit_parameters& chosen, velocity_term deeper, velocity_term shallower,
               const std::string& what) {
    // Between two constants there is nothing for the solver to keep, as no parameter can change
    // their order.
    if (deeper.index < 0 && shallower.index < 0) return;
    // The top and base of a tied layer are one parameter, so they are equal at any value.
    if (deeper.index >= 0 && deeper.index == shallower.index) return;
    linear_constraint c;
    c.what = what;
    // The constants move to the right-hand side. A moving deeper velocity over a fixed 5.0 gives p
    // >= 5.0; a moving shallower velocity over a fixed 6.0 gives -p >= -6.0, that is p <= 6.0.
    c.bound = shallower.value - deeper.value;
    if (deeper.index >= 0) c.terms.push_back({deeper.index, 1.0});
    if (shallower.index >= 0) c.terms.push_back({shallower.index, -1.0});
    chosen.constraints.push_back(c);
}

}  // namespace

// The model's layers count from 1 and these vectors from 0, so layer i is at i - 1 here and in
// every function that uses layer_values.
layer_values layer_values_of(const layer_model& model) {
    layer_values v;
    for (int i = 1; i <= model.nl; ++i) {
        v.vt_kmps.push_back(model.vt[i]);
        v.vb_kmps.push_back(model.vb[i]);
        v.dz_km.push_back(model.dz[i]);
    }
    return v;
}

fit_parameters choose_parameters(const layer_model& model, shot_geometry geometry,
                                 const fit_request& request) {
    std::vector<int> layers = request.layers;
    if (request.all_layers) {
        layers.clear();
        for (int i = 1; i <= model.nl; ++i) layers.push_back(i);
    }
    if (layers.empty()) throw raykite_error("fit: no layer to fit");
    // Sorting gives the parameters their layer order and puts repeated layers side by side, which
    // the check against layers[k - 1] relies on.
    std::sort(layers.begin(), layers.end());
    fit_parameters chosen;
    chosen.start = layer_values_of(model);
    chosen.geometry = geometry;
    // A negative damping scale counts as 0, which means undamped.
    const double prior_v = std::max(request.prior_speed_kmps, 0.0);
    const double prior_dz = std::max(request.prior_thickness_km, 0.0);
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const int i = layers[k];
        if (i < 1 || i > model.nl) {
            throw raykite_error("fit: layer " + std::to_string(i) + " is not in the model (1 to " +
                                std::to_string(model.nl) + ")");
        }
        if (k > 0 && layers[k - 1] == i) {
            throw raykite_error("fit: layer " + std::to_string(i) + " is named twice");
        }
        const bool asked_constant = std::find(request.constant_layers.begin(),
                                              request.constant_layers.end(),
                                              i) != request.constant_layers.end();
        // A layer that is already constant keeps a single velocity unless the request frees it; a
        // layer named in constant_layers is tied even then.
        const bool tied =
            asked_constant || (constant_layer(model, i) && !request.free_constant_layers);
        auto speed = [&](fit_parameter_kind kind, double start) {
            chosen.parameters.push_back({i, kind, start, request.min_speed_kmps,
                                         request.max_speed_kmps, prior_v, 1.0});
        };
        // Asking for either vt or vb is enough to move a tied layer's velocity, since its two ends
        // cannot move apart.
        if (tied && (request.fit_vt || request.fit_vb)) {
            // A layer made constant starts at its mean velocity.
            speed(fit_parameter_kind::v, asked_constant ? 0.5 * (double(model.vt[i]) + model.vb[i])
                                                        : double(model.vt[i]));
        } else {
            if (request.fit_vt) speed(fit_parameter_kind::vt, model.vt[i]);
            if (request.fit_vb) speed(fit_parameter_kind::vb, model.vb[i]);
        }
        if (request.fit_dz) {
            // The typical size is a tenth of the thickness, but at least 1 m: 2 km gives 0.2 km,
            // while 0.005 km gives 0.001 km. The floor keeps the scale above zero for a very thin
            // layer.
            chosen.parameters.push_back({i, fit_parameter_kind::dz, model.dz[i],
                                         request.min_thickness_km, request.max_thickness_km,
                                         prior_dz, std::max(0.1 * double(model.dz[i]), 1e-3)});
        }
    }
    // The loop above has already limited layers to 1..nl, so this also catches a constant layer
    // that is out of range.
    for (int layer : request.constant_layers) {
        if (std::find(layers.begin(), layers.end(), layer) == layers.end()) {
            throw raykite_error("fit: constant=" + std::to_string(layer) +
                                " names a layer the fit does not move");
        }
    }
    // A tied layer's start may change (its mean): the start model follows.
    for (const free_parameter& p : chosen.parameters) {
        // With vt 5.0 and vb 6.0 made constant, p.start is 5.5 and goes to both ends. This must
        // come before the velocity orders, which read chosen.start both for their constants and to
        // see what the start keeps.
        if (p.kind == fit_parameter_kind::v) {
            chosen.start.vt_kmps[static_cast<std::size_t>(p.layer - 1)] = p.start;
            chosen.start.vb_kmps[static_cast<std::size_t>(p.layer - 1)] = p.start;
        }
    }
    // A key for vt or vb also finds the single velocity of a tied layer, so limits and fixed
    // values need not know that it was tied. The pointer stays valid because no parameter is added
    // after this point.
    auto find = [&](parameter_key key) -> free_parameter* {
        for (free_parameter& p : chosen.parameters) {
            const bool speed_match = key.kind != fit_parameter_kind::dz &&
                                     p.kind == fit_parameter_kind::v && p.layer == key.layer;
            if (p.key() == key || speed_match) return &p;
        }
        return nullptr;
    };
    for (const parameter_limit& limit : request.limits) {
        free_parameter* p = find(limit.key);
        if (!p) {
            throw raykite_error("fit: a bound names " + parameter_label(limit.key) +
                                ", which the fit does not move");
        }
        // Limits can only narrow the range: a general minimum of 1.5 and a limit of 4.0 leave 4.0,
        // and several limits on one parameter intersect.
        p->lower = std::max(p->lower, limit.lower);
        p->upper = std::min(p->upper, limit.upper);
    }
    for (const parameter_key& key : request.fixed) {
        free_parameter* p = find(key);
        if (!p) {
            throw raykite_error("fit: fixed names " + parameter_label(key) +
                                ", which the fit does not move");
        }
        // A fixed parameter keeps its place in the list and is held by equal bounds. Running after
        // the limits, this replaces whatever range they left.
        p->lower = p->upper = p->start;
    }
    if (chosen.parameters.empty())
        throw raykite_error("fit: no parameter to fit (none of vt, vb, dz)");
    for (const free_parameter& p : chosen.parameters) {
        // Written as a negation so that a NaN start or bound is refused too. A start exactly on a
        // bound passes.
        if (!(p.start >= p.lower && p.start <= p.upper)) {
            throw raykite_error("fit: " + parameter_label(p.key()) + " starts at " +
                                in_user_units(p, p.start) + ", outside its bounds " +
                                in_user_units(p, p.lower) + " to " + in_user_units(p, p.upper));
        }
    }

    // Orders of velocities with depth: those asked for, and by default those the start has.
    for (int i = 1; i <= model.nl; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - 1);
        const bool everywhere = request.no_decrease_anywhere;
        const bool start_keeps_inside = chosen.start.vb_kmps[k] >= chosen.start.vt_kmps[k];
        // By default only an order that the start already has becomes a constraint. A layer with
        // vt 5.0 and vb 4.5 thus keeps its inversion and is not refused, unless
        // no_decrease_anywhere asks for the order.
        if (everywhere || (!request.allow_inversions && start_keeps_inside)) {
            add_order(chosen, velocity_of(chosen, i, false), velocity_of(chosen, i, true),
                      "vb of layer " + std::to_string(i) + " >= its vt");
        }
        // The last layer has no interface below it, and k + 1 would read past the end of the start
        // values.
        if (i == model.nl) break;
        const bool asked = everywhere || std::find(request.no_decrease_below.begin(),
                                                   request.no_decrease_below.end(),
                                                   i) != request.no_decrease_below.end();
        const bool start_keeps = chosen.start.vt_kmps[k + 1] >= chosen.start.vb_kmps[k];
        // An order that was asked for is added even when allow_inversions is set; that option only
        // drops the default ones.
        if (asked || (!request.allow_inversions && start_keeps)) {
            add_order(chosen, velocity_of(chosen, i + 1, true), velocity_of(chosen, i, false),
                      "vt of layer " + std::to_string(i + 1) + " >= vb of layer " +
                          std::to_string(i));
        }
    }
    // The loop above only compares these numbers with i and never uses them as an index, so they
    // can be checked this late.
    for (int layer : request.no_decrease_below) {
        if (layer < 1 || layer >= model.nl) {
            throw raykite_error("fit: no-decrease=" + std::to_string(layer) +
                                " needs a layer with one below it (1 to " +
                                std::to_string(model.nl - 1) + ")");
        }
    }
    std::vector<double> p(chosen.parameters.size());
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = chosen.parameters[k].start;
    for (const linear_constraint& c : chosen.constraints) {
        // Only an order that was asked for can fail here, since the default ones were added
        // because the start keeps them. The small tolerance is in km/s.
        if (slack(c, p) < -1e-9) {
            throw raykite_error("fit: the starting model breaks the constraint " + c.what);
        }
    }
    return chosen;
}

// For a tied layer vt stands for both ends, because with_parameters writes the same number to
// each.
double parameter_value(const layer_values& values, const free_parameter& parameter) {
    const std::size_t i = static_cast<std::size_t>(parameter.layer - 1);
    switch (parameter.kind) {
        case fit_parameter_kind::vt:
        case fit_parameter_kind::v:
            return values.vt_kmps[i];
        case fit_parameter_kind::vb:
            return values.vb_kmps[i];
        case fit_parameter_kind::dz:
            return values.dz_km[i];
    }
    return 0.0;
}

double parameter_value(const layer_model& model, const free_parameter& parameter) {
    return parameter_value(layer_values_of(model), parameter);
}

// p needs one value for each parameter, in the same order. Layers that no parameter names keep
// their start, and neither bounds nor constraints are checked here.
layer_values with_parameters(const layer_values& start, std::span<const free_parameter> parameters,
                             std::span<const double> p) {
    layer_values changed = start;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        const std::size_t i = static_cast<std::size_t>(parameters[k].layer - 1);
        switch (parameters[k].kind) {
            case fit_parameter_kind::vt:
                changed.vt_kmps[i] = p[k];
                break;
            case fit_parameter_kind::vb:
                changed.vb_kmps[i] = p[k];
                break;
            case fit_parameter_kind::v:
                changed.vt_kmps[i] = changed.vb_kmps[i] = p[k];
                break;
            case fit_parameter_kind::dz:
                changed.dz_km[i] = p[k];
                break;
        }
    }
    return changed;
}

// Everything except the velocities and thicknesses is copied from model. Rounding to nearest never
// swaps two numbers, so vb >= vt in double still holds in single precision, though the two may
// become equal.
layer_model stored_model(const layer_model& model, const layer_values& values) {
    layer_model out = model;
    for (int i = 1; i <= model.nl; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - 1);
        out.vt[i] = static_cast<float>(values.vt_kmps[k]);
        out.vb[i] = static_cast<float>(values.vb_kmps[k]);
        out.dz[i] = static_cast<float>(values.dz_km[k]);
    }
    return out;
}

// Going through double costs nothing for unmoved layers: a single-precision value widened and
// rounded back is unchanged.
layer_model with_parameters(const layer_model& model, std::span<const free_parameter> parameters,
                            std::span<const double> p) {
    return stored_model(model, with_parameters(layer_values_of(model), parameters, p));
}

// For vt of layer 4 >= vb of layer 3 with values 6.2 and 6.0 the bound is 0 and the slack 0.2;
// swapped, it is -0.2.
double slack(const linear_constraint& c, std::span<const double> p) {
    double sum = -c.bound;
    for (const auto& [index, coefficient] : c.terms) sum += coefficient * p[index];
    return sum;
}

// Equality counts as kept, there is no tolerance, and an empty list is kept by any p.
bool keeps_constraints(std::span<const linear_constraint> constraints, std::span<const double> p) {
    return std::all_of(constraints.begin(), constraints.end(),
                       [&](const linear_constraint& c) { return slack(c, p) >= 0.0; });
}

}  // namespace raykite
