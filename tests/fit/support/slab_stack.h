// First arrivals of a layered model by a route of their own, for picks that do not come from
// the analysis: each layer cut into many thin constant slabs, the first arrival at x the
// earliest of the slabs' head waves t = p x + sum 2 h sqrt(1/v^2 - p^2) (p = 1/v of a slab
// faster than all above it, from its critical distance on) and the direct wave along the
// top; a reflection from the base of a layer t = p x + sum 2 h sqrt(1/v^2 - p^2) over the
// slabs above it, with p found by bisection on x(p) = sum 2 h p v / sqrt(1 - p^2 v^2). Source
// and receivers at the surface.
#pragma once

#include <vector>

#include "model/layer_model.h"

namespace raykite::testing {

class slab_stack {
  public:
    slab_stack(const layer_model& model, int slabs_per_layer);

    double first_arrival(double x_km) const;
    // The reflection from the base of `layer` (1-based) at x_km.
    double reflection(double x_km, int layer) const;

  private:
    struct head {
        double p;
        double tau_s;
        double x_critical_km;
    };
    int slabs_per_layer_;
    std::vector<double> v_;
    std::vector<double> h_;
    std::vector<head> heads_;
};

}  // namespace raykite::testing
