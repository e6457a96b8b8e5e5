/*
 * Finds the first value in a layer model that the ray arithmetic cannot use and words it as one
 * line. impossible_layer gathers each layer's seven values into one array, has them checked, and
 * stops at the first fault. The check yields only which value, its number and the kind of fault,
 * so that other callers can word it their own way. Array positions, enumerators and the word table
 * all share the order of layer_value.
 */
#include "model/impossible_layer.h"

#include <cmath>
#include <cstdio>

#include "core/terminal.h"

namespace raykite {
namespace {

struct value_words {
    const char* name;
    const char* unit;
};

// Indexed by layer_value, so the rows must stay in the order of its enumerators.
constexpr std::array<value_words, 7> words{{{"top velocity", "km/s"},
                                            {"bottom velocity", "km/s"},
                                            {"thickness", "km"},
                                            {"top S velocity", "km/s"},
                                            {"bottom S velocity", "km/s"},
                                            {"top density", "g/cc"},
                                            {"bottom density", "g/cc"}}};

}  // namespace

// Every value other than dz gets the velocity wording; densities have no range check and never
// come here from impossible_value_in.
std::string out_of_range_words(layer_value value) {
    if (value == layer_value::dz) {
        return "is above " + free_real(max_thickness_km) + " km, the Earth's radius";
    }
    return "is outside " + free_real(min_velocity_kmps) + " to " + free_real(max_velocity_kmps) +
           " km/s";
}

namespace {

std::string said(const impossible_value& found) {
    const value_words& w = words[static_cast<std::size_t>(found.value)];
    char text[96];
    std::snprintf(text, sizeof text, "the %s %g %s", w.name, static_cast<double>(found.number),
                  w.unit);
    switch (found.fault) {
        case value_fault::not_finite:
            return std::string(text) + " is not a finite number";
        case value_fault::not_positive:
            return std::string(text) + " is not positive";
        case value_fault::negative:
            return std::string(text) + " is negative";
        case value_fault::out_of_range:
            break;
    }
    return std::string(text) + " " + out_of_range_words(found.value);
}

}  // namespace

layer_values values_of_layer(const layer_model& model, int layer) {
    const auto i = static_cast<std::size_t>(layer);
    return {model.vt[i],  model.vb[i],   model.dz[i],  model.vst[i],
            model.vsb[i], model.rhot[i], model.rhob[i]};
}

std::optional<impossible_value> impossible_value_in(const layer_values& values) {
    // Finiteness comes first, for all seven values, so the comparisons below never meet a NaN.
    for (std::size_t v = 0; v < values.size(); ++v) {
        if (!std::isfinite(values[v])) {
            return impossible_value{static_cast<layer_value>(v), values[v],
                                    value_fault::not_finite};
        }
    }
    for (const layer_value v : {layer_value::vt, layer_value::vb}) {
        const float number = values[static_cast<std::size_t>(v)];
        if (!(number > 0.0f)) return impossible_value{v, number, value_fault::not_positive};
    }
    const float dz = values[static_cast<std::size_t>(layer_value::dz)];
    if (dz < 0.0f) return impossible_value{layer_value::dz, dz, value_fault::negative};
    // Signs were settled above, so vt = 120 with dz = -1 is reported as a negative thickness. The
    // lower bound is for P velocities alone: vt = 5e-7 is positive yet refused here, while an S
    // velocity of 0, a fluid, passes.
    for (const layer_value v : {layer_value::vt, layer_value::vb, layer_value::vst, layer_value::vsb}) {
        const float number = values[static_cast<std::size_t>(v)];
        const bool p_velocity = v == layer_value::vt || v == layer_value::vb;
        if ((p_velocity && number < min_velocity_kmps) || number > max_velocity_kmps) {
            return impossible_value{v, number, value_fault::out_of_range};
        }
    }
    if (dz > max_thickness_km) return impossible_value{layer_value::dz, dz, value_fault::out_of_range};
    return std::nullopt;
}

std::optional<std::string> impossible_layer(const layer_model& model) {
    // Stops at nl because the terminating element nl+1 carries a negative vt that would be
    // refused. A model with nl = 0 yields nothing.
    for (int i = 1; i <= model.nl; ++i) {
        if (const auto found = impossible_value_in(values_of_layer(model, i))) {
            return "layer " + std::to_string(i) + ": " + said(*found);
        }
    }
    return std::nullopt;
}

}  // namespace raykite
