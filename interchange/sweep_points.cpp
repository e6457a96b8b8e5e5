/*
 * Writes sweep points as text, point_header naming the columns and append_point_line adding values
 * in the same order, so both need the same point_columns for header and rows to agree.
 */
#include "interchange/sweep_points.h"

#include <charconv>

namespace raykite {
namespace {

template <typename Number>
void append(std::string& line, Number value) {
    char digits[32];
    // An int or float needs fewer than 32 characters; no terminating zero is written, so
    // result.ptr marks the end.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, result.ptr);
}

}  // namespace

std::string point_header(const point_columns& columns) {
    std::string text = columns.csv ? "ila,p_s_per_km,x_km,t_s" : "# ila p_s_per_km x_km t_s";
    if (columns.reduce) text += columns.csv ? ",tred_s" : " tred_s";
    return text + '\n';
}

void append_point_line(std::string& text, const point_columns& columns, int ila, float p, float x,
                       float t) {
    const char separator = columns.csv ? ',' : ' ';
    append(text, ila);
    text += separator;
    append(text, p);
    text += separator;
    append(text, x);
    text += separator;
    append(text, t);
    if (columns.reduce) {
        // As the plot reduces it: the slowness times the offset, then the difference.
        text += separator;
        // With slowness 0.125, x = 40 and t = 6.5 this writes 1.5.
        append(text, t - columns.slowness * x);
    }
    text += '\n';
}

}  // namespace raykite
