/*
 * Turns a list of station pairs into text and parses such text back, refusing it unless it has
 * exactly one pair per trace. No trace number is stored, so a line's position alone ties it to its
 * trace.
 */
#include "panel/trace_stations.h"

#include <algorithm>
#include <sstream>

#include "core/file_input.h"
#include "core/raykite_error.h"

namespace raykite {

std::string trace_stations_path(const std::string& amplitude_path) {
    return amplitude_path + ".stations";
}

std::string trace_stations_text(std::span<const trace_station> stations) {
    std::string text;
    for (const trace_station& s : stations) {
        text += std::to_string(s.shot) + ' ' + std::to_string(s.receiver) + '\n';
    }
    return text;
}

std::optional<std::vector<trace_station>> read_trace_stations(const std::string& amplitude_path,
                                                              int ntr) {
    // Below, max(ntr, 1) keeps a negative ntr from turning into a huge size in the cast. A full
    // line takes at most 11 + 1 + 11 + 1 = 24 bytes of the 32 allowed.
    const std::string path = trace_stations_path(amplitude_path);
    // Two numbers of at most 11 characters and a line end per trace.
    const std::optional<std::string> text =
        read_regular_file(path, 32 * static_cast<std::size_t>(std::max(ntr, 1)), true);
    if (!text) return std::nullopt;
    std::vector<trace_station> stations;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        trace_station s;
        std::string rest;
        // The second read must fail: "3 7" passes, "3 7 x" does not. A blank line or a number too
        // large for int fails the first.
        if (!(words >> s.shot >> s.receiver) || (words >> rest)) {
            throw raykite_error(path + ": line " + std::to_string(stations.size() + 1) +
                                " is not \"shot receiver\" (two whole numbers)");
        }
        stations.push_back(s);
    }
    // The line end after the last pair adds no empty line, since getline stops there.
    if (static_cast<int>(stations.size()) != ntr) {
        throw raykite_error(path + ": " + std::to_string(stations.size()) + " lines for a panel of " +
                            std::to_string(ntr) + " traces");
    }
    return stations;
}

}  // namespace raykite
