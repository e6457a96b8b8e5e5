// Texts and steps that make raykite hold a value exactly. raykite stores a velocity or
// thickness posted in m/s or m as the single-precision value it reads from the field times
// 0.001; a step command adds or takes away the step, itself read that way (the thickness
// step in whole metres), in single precision. Many values, such as 3 km/s, are held by no
// field text but are reached from a nearby one by a step.
#pragma once

#include <optional>
#include <string>

#include "exchange/field_text.h"

namespace raykite {

// The text of `field` that raykite stores as exactly `target_km`; nothing when none is.
std::optional<std::string> exact_field_text(float target_km, real_field field);

// One step up or down that ends exactly on a value: optionally the value's own field set to
// `start` first, then the step set and taken.
struct step_route {
    std::string start;  // text of the value's field; empty: from the value held
    std::string step;   // text of the step's field (whole metres for a thickness)
    float step_km = 0.0f;
    bool up = true;
};

// A step route from `held_km` to exactly `target_km`, the value's field being `field`;
// whole-metre steps for a thickness, else velocity steps of the 5-character field: from the
// value held, from a field text near the target, else from any whole start of the field
// within a step of it. Nothing when no step reaches it.
std::optional<step_route> exact_step_route(float held_km, float target_km, real_field field,
                                           bool whole_steps);

}  // namespace raykite
