// The model table shared by the terminal listing and the text file: an empty line, the
// header, an empty line, one 76-character line per layer, an empty line. The lines stand as
// they are, without the blank that free-layout terminal lines begin with.
#pragma once

#include <string>
#include <string_view>

#include "model/layer_model.h"

namespace raykite {

// The header of the table in a file; every label ends in the last column of its field.
constexpr std::string_view strata_file_header =
    "   #    VTOP   VBOTT      DZ   ZBOTT    TWTT   VSTOP  VSBOTT    RHOT    RHOB";

// `value` as a Fortran F8.5 field: rounded to 5 decimals, right-justified in 8 columns,
// eight asterisks when the rounded text needs more (-9.999996 rounds to -10.00000; the
// largest float below 100 is 99.9999924, which still fits as 99.99999). A
// negative value keeps its sign even when it rounds to zero ("-0.00000"). Values that are
// not numbers are "     NaN", infinities "Infinity" and "    -Inf".
std::string fixed_8_5(float value);

// The whole table, lines ended by newlines, into `table`. Running depth (km) and two-way
// time (s) to the bottom of each layer are summed in single precision from layer 1.
void strata_table(std::string_view header, int nl, const layer_array& vt, const layer_array& vb,
                  const layer_array& dz, const layer_array& vst, const layer_array& vsb,
                  const layer_array& rhot, const layer_array& rhob, std::string& table);

}  // namespace raykite
