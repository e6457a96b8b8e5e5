/*
 * Turns lines of five numbers into station picks, throwing at the first line that does not fit.
 */
#include "interchange/interval_picks.h"

#include <cmath>

#include "interchange/text_input.h"

namespace raykite {
namespace {

// The upper bound keeps the cast within int; 0 and 12.5 are refused.
int station_number(double value, const std::string& source, std::size_t line) {
    if (value != std::floor(value) || value < 1.0 || value > 1e9) {
        refuse_line(source, line, "a station number must be a whole number from 1");
    }
    return static_cast<int>(value);
}

}  // namespace

std::vector<station_pick> read_interval_picks(std::string_view text, const std::string& source) {
    std::vector<station_pick> picks;
    std::size_t number = 0;
    for (const std::string_view line : text_lines(text)) {
        ++number;
        const auto fields = line_fields(line.substr(0, line.find('#')));
        if (fields.empty()) continue;
        double v[5] = {};
        bool numbers = fields.size() == 5;
        // The loop stops at the first field that fails, and a wrong field count skips it, so
        // fields is not indexed past its end.
        for (std::size_t k = 0; numbers && k < 5; ++k) {
            numbers = parse_double(fields[k], v[k]) && std::isfinite(v[k]);
        }
        if (!numbers) {
            refuse_line(source, number,
                        "not a line of 5 numbers \"shot receiver time earliest latest\"");
        }
        // Equal ends are refused because they would give an uncertainty of 0. The time need not be
        // central: 0.120 within 0.110 to 0.134 gives 0.012.
        if (!(v[3] <= v[2] && v[2] <= v[4] && v[3] < v[4])) {
            refuse_line(source, number,
                        "the interval from earliest to latest must hold the time and have a "
                        "width");
        }
        picks.push_back({station_number(v[0], source, number), station_number(v[1], source, number),
                         v[2], 0.5 * (v[4] - v[3]), 1});
    }
    return picks;
}

}  // namespace raykite
