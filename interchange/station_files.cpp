/*
 * Parses lines of five numbers into station picks and stops at the first line that does not fit. A
 * line goes through line_numbers for its shape, then the interval test, then station_number for
 * its two stations; a refusal at any of these throws, so a caller gets the whole list or none of
 * it.
 */
#include "interchange/station_files.h"

#include <cmath>

#include "interchange/text_input.h"

namespace raykite {
namespace {

// The numbers of a line without its comment; empty for a line with nothing on it.
std::vector<double> line_numbers(std::string_view line, const std::string& source,
                                 std::size_t number, std::size_t wanted, const char* layout) {
    const auto fields = line_fields(line.substr(0, line.find('#')));
    std::vector<double> values;
    if (fields.empty()) return values;
    values.resize(fields.size());
    bool numbers = fields.size() == wanted;
    // A wrong field count leaves `numbers` false, so the loop is skipped and the same refusal
    // follows.
    for (std::size_t k = 0; numbers && k < fields.size(); ++k) {
        numbers = parse_double(fields[k], values[k]) && std::isfinite(values[k]);
    }
    if (!numbers) {
        refuse_line(source, number,
                    "not a line of " + std::to_string(wanted) + " numbers \"" + layout + "\"");
    }
    return values;
}

int station_number(double value, const std::string& source, std::size_t line) {
    // The bound of 1e9 keeps the cast within int; 2.5 fails the floor test.
    if (value != std::floor(value) || value < 1.0 || value > 1e9) {
        refuse_line(source, line, "a station number must be a whole number from 1");
    }
    return static_cast<int>(value);
}

}  // namespace

std::vector<station_pick> read_station_picks(std::string_view text, const std::string& source) {
    std::vector<station_pick> picks;
    std::size_t number = 0;
    for (const std::string_view line : text_lines(text)) {
        ++number;
        const std::vector<double> v =
            line_numbers(line, source, number, 5, "shot receiver time earliest latest");
        if (v.empty()) continue;
        // The time may equal either end, but the ends must differ so that the half width stays
        // above 0: 0.110 to 0.140 gives 0.015.
        if (!(v[3] <= v[2] && v[2] <= v[4] && v[3] < v[4])) {
            refuse_line(source, number,
                        "the interval from earliest to latest must hold the time and have a "
                        "width");
        }
        picks.push_back({station_number(v[0], source, number),
                         station_number(v[1], source, number), v[2], 0.5 * (v[4] - v[3]),
                         number});
    }
    return picks;
}

}  // namespace raykite
