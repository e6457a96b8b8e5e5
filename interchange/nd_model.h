// The model as a ".nd" (named discontinuity) file, the node table 1-D travel-time tools read.
//
// Read: one node per line, "depth P S density" (km, km/s, km/s, g/cc), or six values where
// the last two (Qp, Qs) are dropped with a note; values linear between nodes; two nodes at
// the same depth are a discontinuity. Blank lines and text after "#" are skipped. A line
// holding only "mantle", "outer-core", "inner-core" (or "moho", "cmb", "icb") names the
// discontinuity and must stand between its two nodes; the name is checked, not kept.
// Each pair of nodes at increasing depth becomes one layer: vt, vst, rhot from the upper
// node, vb, vsb, rhob from the lower, dz the depth difference rounded to a float.
// Refused, with the line named: any other line, a first node below 0 km, a depth above the
// node before, a third node at one depth, a 25th layer, a value not finite, a P velocity not
// above 0, a negative S velocity or density, a file with fewer than two depths.
//
// Written: a comment line, then the nodes; velocities and densities in the shortest text
// that reads back as the same float, each depth in the fewest decimals whose differences
// read back as the same thickness floats, so the model returns bit for bit. A node is shared
// where a layer's base values equal the next layer's top values, else the depth is repeated.
// Discontinuity names are not written (the binary model holds none); a layer of no
// thickness cannot be written.
#pragma once

#include <string>
#include <string_view>

#include "interchange/model_text.h"

namespace raykite {

model_reading read_nd_model(std::string_view text, const std::string& source);

std::string nd_model_text(const layer_model& model, const std::string& target);

}  // namespace raykite
