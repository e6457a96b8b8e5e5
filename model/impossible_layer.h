// Values no layer can have: the ray arithmetic divides by the velocities and integrates
// over the thickness, so a velocity at or below zero, a negative thickness or a value that
// is not a number gives travel times that are not finite or negative.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "model/layer_model.h"

namespace raykite {

// The seven values of one layer, in the order of layer_value.
enum class layer_value { vt, vb, dz, vst, vsb, rhot, rhob };
using layer_values = std::array<float, 7>;

layer_values values_of_layer(const layer_model& model, int layer);

enum class value_fault { not_finite, not_positive, negative, out_of_range };

// The range every layer keeps: velocities up to what a velocity command holds (99999.9 m/s),
// a P velocity of at least 1 mm/s (the rays divide by it: below, travel times overflow a
// float), and no layer thicker than the Earth's radius.
constexpr float min_velocity_kmps = 1e-6f;
constexpr float max_velocity_kmps = 99.9999f;
constexpr float max_thickness_km = 6371.0f;

struct impossible_value {
    layer_value value = layer_value::vt;
    float number = 0.0f;
    value_fault fault = value_fault::not_finite;
};

// The first value of one layer that no layer can have, or nothing: every one of the seven
// values must be finite, the top and bottom velocity positive, the thickness not negative,
// and then the P and S velocities and the thickness within the range above. The one check
// of a layer, for every reader and edit; callers word what it finds.
std::optional<impossible_value> impossible_value_in(const layer_values& values);

// How a value out of that range is told, after the value and its unit: "is outside 1e-06 to
// 99.9999 km/s" for a velocity, "is above 6371. km, the Earth's radius" for a thickness.
std::string out_of_range_words(layer_value value);

// The first impossible value of layers 1..nl as one line naming the layer ("layer 2: the
// top velocity 0 km/s is not positive"), or nothing.
std::optional<std::string> impossible_layer(const layer_model& model);

}  // namespace raykite
