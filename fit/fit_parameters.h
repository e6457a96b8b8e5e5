// The parameters a fit moves: which layer values they are, their bounds, damping and the
// linear constraints between them (no velocity decrease across an interface or inside a
// layer), and the double-precision layers they make. The stored model is single precision;
// the fit works on its values in double and rounds to single precision only in the end.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "analysis/travel_time_derivatives.h"
#include "fit/fit_request.h"
#include "model/layer_model.h"

namespace raykite {

struct free_parameter {
    int layer = 0;
    fit_parameter_kind kind = fit_parameter_kind::vt;
    double start = 0.0;  // km/s or km
    double lower = 0.0;  // bounds, inclusive; equal when the value is held
    double upper = 0.0;
    double prior = 0.0;  // damping scale; 0: undamped
    double scale = 1.0;  // typical size, km/s or km (for steps and sensitivities)

    parameter_key key() const { return {layer, kind}; }
};

// sum of coefficient * parameter >= bound, over parameters by index.
struct linear_constraint {
    std::vector<std::pair<int, double>> terms;
    double bound = 0.0;
    std::string what;  // "vt of layer 4 >= vb of layer 3"
};

struct fit_parameters {
    layer_values start;  // the stored model's layers in double
    shot_geometry geometry;
    std::vector<free_parameter> parameters;
    std::vector<linear_constraint> constraints;
};

// The parameters of `request` in layer order, vt, vb (or vt=vb), dz within a layer, with
// their bounds and constraints. Throws raykite_error naming the value when a layer is out of
// 1..nl or named twice, when nothing is left to fit, or when a starting value breaks its
// bounds or a constraint asked for.
fit_parameters choose_parameters(const layer_model& model, shot_geometry geometry,
                                 const fit_request& request);

// The stored model's layers in double precision.
layer_values layer_values_of(const layer_model& model);

// The parameter's value in `model` / in `values`.
double parameter_value(const layer_model& model, const free_parameter& parameter);
double parameter_value(const layer_values& values, const free_parameter& parameter);

// `start` with the parameters set to `p`.
layer_values with_parameters(const layer_values& start, std::span<const free_parameter> parameters,
                             std::span<const double> p);

// `model` with the layers of `values` (rounded to single precision as raykite stores them).
layer_model stored_model(const layer_model& model, const layer_values& values);

// `model` with the parameters set to `p`, as raykite stores it.
layer_model with_parameters(const layer_model& model, std::span<const free_parameter> parameters,
                            std::span<const double> p);

// How far `p` is inside constraint c (>= 0 when it holds).
double slack(const linear_constraint& c, std::span<const double> p);

// Whether `p` keeps every one of `constraints`.
bool keeps_constraints(std::span<const linear_constraint> constraints, std::span<const double> p);

}  // namespace raykite
