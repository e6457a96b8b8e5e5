/*
 * Checks a model in two steps per layer, from layer 1 upwards, and stops at the first fault with a
 * finished message. The seven values are first tested for being finite, in the order of a local
 * table, then the velocities and the thickness for their sign. Layers past nl, the terminating
 * element among them, are not looked at, so its negative velocity is no fault.
 */
#include "model/impossible_layer.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace raykite {
namespace {

std::string value_text(float value, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%g %s", static_cast<double>(value), unit);
    return text;
}

}  // namespace

std::optional<std::string> impossible_layer(const layer_model& model) {
    struct field {
        const layer_array* values;
        const char* name;
        const char* unit;
    };
    const std::array<field, 7> fields{{{&model.vt, "top velocity", "km/s"},
                                       {&model.vb, "bottom velocity", "km/s"},
                                       {&model.dz, "thickness", "km"},
                                       {&model.vst, "top S velocity", "km/s"},
                                       {&model.vsb, "bottom S velocity", "km/s"},
                                       {&model.rhot, "top density", "g/cc"},
                                       {&model.rhob, "bottom density", "g/cc"}}};
    for (int i = 1; i <= model.nl; ++i) {
        const std::string layer = "layer " + std::to_string(i) + ": the ";
        for (const field& f : fields) {
            const float value = (*f.values)[static_cast<std::size_t>(i)];
            // This must come before the sign tests: a thickness that is not a number would pass
            // `dz < 0`, and an infinite velocity would pass `vt > 0`.
            if (!std::isfinite(value)) {
                return layer + f.name + " " + value_text(value, f.unit) + " is not a finite number";
            }
        }
        if (!(model.vt[i] > 0.0f)) {
            return layer + "top velocity " + value_text(model.vt[i], "km/s") + " is not positive";
        }
        if (!(model.vb[i] > 0.0f)) {
            return layer + "bottom velocity " + value_text(model.vb[i], "km/s") +
                   " is not positive";
        }
        if (model.dz[i] < 0.0f) {
            return layer + "thickness " + value_text(model.dz[i], "km") + " is negative";
        }
    }
    return std::nullopt;
}

}  // namespace raykite
