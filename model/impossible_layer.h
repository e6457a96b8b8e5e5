// Values no layer can have: the ray arithmetic divides by the velocities and integrates
// over the thickness, so a velocity at or below zero, a negative thickness or a value that
// is not a number gives travel times that are not finite or negative.
#pragma once

#include <optional>
#include <string>

#include "model/layer_model.h"

namespace raykite {

// The first impossible value of layers 1..nl as one line naming the layer ("layer 2: the
// top velocity 0 km/s is not positive"), or nothing. Every one of the seven values must be
// finite; the top and bottom velocity positive; the thickness not negative.
std::optional<std::string> impossible_layer(const layer_model& model);

}  // namespace raykite
