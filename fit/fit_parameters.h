// The parameters a fit moves: which layer values they are, their bounds and damping, and
// the model they make. The model is what raykite holds: single-precision layers, read by
// the analysis with the program's rules (a constant layer within same_speed_kmps, reflectors
// where the velocity jumps).
#pragma once

#include <span>
#include <vector>

#include "fit/fit_request.h"
#include "model/layer_model.h"

namespace raykite {

struct free_parameter {
    int layer = 0;
    fit_parameter_kind kind = fit_parameter_kind::vt;
    double start = 0.0;  // km/s or km
    double lower = 0.0;  // the value stays above it
    double prior = 0.0;  // damping scale; 0: undamped
    double scale = 1.0;  // typical size for the derivative step, km/s or km
};

// The parameters of `request` in layer order, vt, vb (or vt=vb), dz within a layer. Throws
// raykite_error naming the value when a layer is out of 1..nl or named twice, when nothing
// is left to fit, or when a starting value lies outside its bound.
std::vector<free_parameter> choose_parameters(const layer_model& model, const fit_request& request);

// The parameter's value in `model`.
double parameter_value(const layer_model& model, const free_parameter& parameter);

// `model` with the parameters set to `values` (rounded to single precision as stored).
layer_model with_parameters(const layer_model& model, std::span<const free_parameter> parameters,
                            std::span<const double> values);

}  // namespace raykite
