// The model as the table raykite writes into its model text file (save_strata_table): one
// line per layer, the layer number in 4 columns and nine values in 8 columns with 5
// decimals: VTOP VBOTT DZ ZBOTT TWTT VSTOP VSBOTT RHOT RHOB.
//
// Read: the layer lines, found by their layer number; the header, lines starting with "#"
// and blank lines are skipped; ZBOTT and TWTT are derived and not read, so the terminal
// listing reads as well. Refused, with the line named: a line of another length or layout,
// a value that is not a number or is too wide for its field ("********"), layer numbers
// out of order, a 25th layer, values that layer_fault refuses.
//
// Five decimals cannot carry every float: a value comes back as the float nearest its
// 5-decimal rounding, within 0.000005 of it, and bit for bit when it is the float nearest
// a decimal of at most 5 decimals below 100 (6.08, 0.5, 35.55). A value of 100 or more, or
// of -10 or less, does not fit the field; such a model is refused rather than written.
#pragma once

#include <string>
#include <string_view>

#include "model/layer_model.h"

namespace raykite {

layer_model read_table_model(std::string_view text, const std::string& source);

std::string table_model_text(const layer_model& model, const std::string& target);

}  // namespace raykite
