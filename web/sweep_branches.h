// The travel-time curves of a model from the program's own ray sweep, one curve per layer
// as raykite draws them, and the first-arrival residuals of picks against them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/layer_model.h"

namespace raykite::web {

struct curve {
    std::string name;    // "layer-3"
    std::string colour;  // "#1f77b4", the same for the same name in every view
    std::vector<double> x_km;
    std::vector<double> t_s;
};

struct sweep_result {
    std::vector<curve> curves;
    bool cut = false;  // the sweep had more points than it holds
};

// Runs the sweep as every refresh of raykite runs it, on a copy of `model`. The points are
// thinned to what a plot can show: a point is kept when it lies 5 m or 1 ms from the last
// one kept, and the last point of every curve is kept.
class sweep_source {
  public:
    sweep_source();
    sweep_result curves_of(layer_model model, int current_layer, float source_depth_km,
                           float receiver_depth_km);

  private:
    std::vector<int> ila_;
    std::vector<float> p_, x_, t_;
};

struct pick_residual {
    double x_km = 0.0;
    double t_s = 0.0;
    std::optional<double> residual_s;  // pick minus first arrival; none beyond every curve
    std::string curve;                 // of the first arrival
};

// The first arrival at each pick's offset, interpolated linearly along every curve that
// spans it.
std::vector<pick_residual> first_arrival_residuals(
    const std::vector<curve>& curves, const std::vector<std::pair<double, double>>& picks);

}  // namespace raykite::web
