// The pseudo-2-D section of a survey: each gather's 1-D model stands at its position along the
// line; between two neighbours whose models have the same number of layers the section
// follows the layers (each interface's depth, and the velocity at the same fraction of a
// layer's thickness, interpolated linearly in x), elsewhere the nearer model holds; beyond
// the first and last gather their models hold. Depth z is below the datum, km, down positive;
// below a model's last layer nothing is known (not a number).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "model/layer_model.h"

namespace raykite {

struct section_column {
    std::string name;
    double x_km = 0.0;
    layer_model model;
};

// The velocity (km/s) of the section at (x, z); NaN below the deepest model's base there.
double section_velocity(std::span<const section_column> columns, double x_km, double z_km);

// The depth of the base of layer k (1..nl) at x; NaN where the models there have no layer k.
double interface_depth(std::span<const section_column> columns, int layer, double x_km);

struct grid_axes {
    double x_min_km = 0.0;
    double x_step_km = 0.1;
    int x_count = 1;
    double z_min_km = 0.0;
    double z_step_km = 0.1;
    int z_count = 1;
};

// "x_km,z_km,v_kmps" rows (x outer, z inner) after a header line and comment lines naming
// the grid; NaN where nothing is known. Throws raykite_error for counts below 1, steps not
// above 0, or more than 10^7 nodes.
std::string section_grid_csv(std::span<const section_column> columns, const grid_axes& axes);

// "interface,x_km,z_km" rows: for each base of a layer, one point per gather position (a
// polyline along the line, in order of x).
std::string interfaces_csv(std::span<const section_column> columns);

// Axes covering the columns' positions and the deepest base, about `nodes_x` by `nodes_z`.
grid_axes default_axes(std::span<const section_column> columns, int nodes_x, int nodes_z);

}  // namespace raykite
