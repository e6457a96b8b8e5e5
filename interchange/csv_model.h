// The model as CSV: a header of named columns, then one row per layer from the top.
// Columns: vtop_kmps, vbase_kmps, thickness_km, vstop_kmps, vsbase_kmps, rhotop_gcc,
// rhobase_gcc, in any order, and an optional "layer" column that must count 1, 2, ...
// Written in that order after "layer", each value in the shortest text that reads back as
// the same float, so the model returns bit for bit. Refused, with the line named: a missing,
// repeated or unknown column, a row with another number of fields, a value that is not a
// number or that layer_fault refuses, a 25th row. Blank lines are skipped.
#pragma once

#include <string>
#include <string_view>

#include "model/layer_model.h"

namespace raykite {

layer_model read_csv_model(std::string_view text, const std::string& source);

std::string csv_model_text(const layer_model& model);

}  // namespace raykite
