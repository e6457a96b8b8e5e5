// The layered Earth model: nl layers, each with P velocity changing linearly from vt at its
// top to vb at its base, over a thickness dz; S velocities and densities at top and base.
// Units: km/s, km, g/cc. Arrays are used from element 1, so that layer i is element i;
// element nl+1 is the terminating element whose negative vt ends the model in the binary
// model file. Element 0 is never used.
#pragma once

#include <array>

namespace raykite {

constexpr int max_layers = 24;

// Elements 1..25: layers 1 to 24 and the terminating element.
using layer_array = std::array<float, max_layers + 2>;
// One 32-bit integer per layer (reflector flags, pass counts), used from element 1.
using layer_flags = std::array<int, max_layers + 2>;

struct layer_model {
    int nl = 0;
    layer_array vt{};    // km/s, P velocity at the top
    layer_array vb{};    // km/s, P velocity at the base
    layer_array dz{};    // km, thickness
    layer_array vst{};   // km/s, S velocity at the top; 0 marks a fluid
    layer_array vsb{};   // km/s, S velocity at the base
    layer_array rhot{};  // g/cc, density at the top
    layer_array rhob{};  // g/cc, density at the base
};

// The seven arrays of `model` (const or not) in the order of a model file record: vt, vb, dz,
// vst, vsb, rhot, rhob.
template <typename Model>
auto layer_fields(Model& model) {
    return std::array{&model.vt,  &model.vb,   &model.dz,  &model.vst,
                      &model.vsb, &model.rhot, &model.rhob};
}

}  // namespace raykite
