/*
 * Writes travel-time points as a header and one line per point, collecting the lines in a string
 * that is written out in large pieces.
 */
#include "tools/curves/print_points.h"

#include <cerrno>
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

}  // namespace

void print_points(std::FILE* out, const point_columns& columns, int npts, std::span<const int> ila,
                  std::span<const float> p, std::span<const float> x, std::span<const float> t) {
    std::string text = point_header(columns);
    for (int k = 0; k < npts; ++k) {
        const auto i = static_cast<std::size_t>(k);
        append_point_line(text, columns, ila[i], p[i], x[i], t[i]);
        // Emptying the string past 60000 characters keeps memory use bounded however many points
        // there are.
        if (text.size() > 60000) {
            write_out(out, text);
            text.clear();
        }
    }
    write_out(out, text);
    // fwrite may just fill the stream's buffer, so an error such as a full disk can first show up
    // at this flush.
    if (std::fflush(out) != 0) {
        throw raykite_error(std::string("standard output: ") + std::strerror(errno));
    }
}

}  // namespace raykite
