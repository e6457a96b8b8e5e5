#include "tools/curves/print_points.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "core/raykite_error.h"

namespace raykite {
namespace {

void write_out(std::FILE* out, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
        throw raykite_error(std::string("standard output: ") + std::strerror(errno));
    }
}

template <typename Number>
void append(std::string& line, Number value) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, result.ptr);
}

}  // namespace

void print_points(std::FILE* out, const point_columns& columns, int npts, std::span<const int> ila,
                  std::span<const float> p, std::span<const float> x, std::span<const float> t) {
    const char separator = columns.csv ? ',' : ' ';
    std::string text = columns.csv ? "ila,p_s_per_km,x_km,t_s" : "# ila p_s_per_km x_km t_s";
    if (columns.reduce) text += columns.csv ? ",tred_s" : " tred_s";
    text += '\n';

    for (int k = 0; k < npts; ++k) {
        const auto i = static_cast<std::size_t>(k);
        append(text, ila[i]);
        text += separator;
        append(text, p[i]);
        text += separator;
        append(text, x[i]);
        text += separator;
        append(text, t[i]);
        if (columns.reduce) {
            // As the plot reduces it: the slowness times the offset, then the difference.
            text += separator;
            append(text, t[i] - columns.slowness * x[i]);
        }
        text += '\n';
        if (text.size() > 60000) {
            write_out(out, text);
            text.clear();
        }
    }
    write_out(out, text);
    if (std::fflush(out) != 0) {
        throw raykite_error(std::string("standard output: ") + std::strerror(errno));
    }
}

}  // namespace raykite
