// The travel-time points of the program's sweep as text: one line "ila p x t" (or CSV with
// the header ila,p_s_per_km,x_km,t_s) per point, each number in the shortest form that reads
// back to the same single-precision value, so a reader gets the points raykite computed bit
// for bit.
#pragma once

#include <string>

namespace raykite {

struct point_columns {
    bool csv = false;
    bool reduce = false;
    float slowness = 0.0f;  // s/km, 1/vred; the reduced time is t - slowness*x
};

// The header line, with its newline.
std::string point_header(const point_columns& columns);

// One point's line, with its newline, appended to `text`.
void append_point_line(std::string& text, const point_columns& columns, int ila, float p, float x,
                       float t);

}  // namespace raykite
