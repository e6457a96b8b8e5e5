/*
 * Turns the text of a geometry file into a map from station number to position, then combines such
 * maps with a shot record's descriptor values into a signed offset and a start time for each
 * trace. Parsing ends with an exception at the first line that does not fit, so a returned table
 * is complete and holds at least one station. Placement settles shot and receiver separately: each
 * comes from its table when a pointer is passed, and from the trace's own location value when the
 * pointer is null.
 */
#include "gather/station_geometry.h"

#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/file_input.h"
#include "core/raykite_error.h"

namespace raykite {
namespace {

[[noreturn]] void refuse(const std::string& source, std::size_t line, const std::string& what) {
    throw raykite_error(source + ":" + std::to_string(line) + ": " + what);
}

// Carriage returns count as blanks, so lines ending in CR LF split like the others. The views
// point into the caller's text and last only as long as it does.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') {
            ++end;
        }
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// The number must fill the whole field: "12m" stops the conversion at the "m" and gives nothing.
// from_chars also accepts "inf" and "nan", which is why finiteness is tested separately.
std::optional<double> number_of(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

station_table parse_station_table(std::string_view text, const std::string& source) {
    station_table table;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        // On a last line without a newline, end is npos: substr takes the rest, and the next
        // statement empties the text, which ends the loop.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = line.substr(0, line.find('#'));
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.empty()) continue;
        if (fields.size() < 2 || fields.size() > 4) {
            std::string what = "needs \"number x [y [z]]\", not ";
            what += std::to_string(fields.size());
            refuse(source, number, what + " fields");
        }
        // The optional coordinates start out holding 0, so "12 100" yields x 100, y 0, z 0, and
        // all four entries can be dereferenced once the given fields have passed.
        std::optional<double> values[4] = {number_of(fields[0]), 0.0, 0.0, 0.0};
        for (std::size_t f = 1; f < fields.size(); ++f) values[f] = number_of(fields[f]);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (!values[f]) {
                std::string what(fields[f]);
                what.insert(0, 1, '"');
                refuse(source, number, what + "\" is not a number");
            }
        }
        // This comes before the cast because the bound of 1e9 keeps the value within int. Negative
        // numbers pass; 12.5 does not.
        if (*values[0] != std::floor(*values[0]) || std::fabs(*values[0]) > 1e9) {
            refuse(source, number, "station number " + std::string(fields[0]) + " is not whole");
        }
        const int station = static_cast<int>(*values[0]);
        // emplace leaves an existing entry alone and reports false, which is how a repeated
        // station shows.
        if (!table.emplace(station, station_position{*values[1], *values[2], *values[3]}).second) {
            refuse(source, number, "station " + std::to_string(station) + " is given twice");
        }
    }
    if (table.empty()) throw raykite_error(source + ": holds no station");
    return table;
}

station_table read_station_table(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw raykite_error("cannot open " + path + ": " + std::strerror(errno));
    // The table keeps numbers and no views into the text, so the bytes read need to last only
    // through this call.
    return parse_station_table(read_and_close(fd, "cannot read " + path), path);
}

std::vector<placed_trace> place_traces(const seg2_gather& gather, const station_table* shots,
                                       const station_table* receivers,
                                       const record_corrections& corrections,
                                       const std::string& source) {
    std::vector<placed_trace> placed;
    placed.reserve(gather.traces.size());
    // The trace number passed in is used for the message alone and counts from 1.
    auto from_table = [&](const station_table& table, int station, const char* what,
                          std::size_t trace) {
        const auto found = table.find(station);
        if (found == table.end()) {
            throw raykite_error(source + ": trace " + std::to_string(trace) + ": " + what + " " +
                                std::to_string(station) + " is not in the geometry file");
        }
        return found->second;
    };
    for (std::size_t k = 0; k < gather.traces.size(); ++k) {
        const seg2_trace& trace = gather.traces[k];
        const std::string name = source + ": trace " + std::to_string(k + 1);
        placed_trace place;
        // A corrected shot point replaces the header's number for every trace of the record. It
        // selects a position only when a shots table is given; otherwise it just labels the trace.
        const std::optional<int> shot = corrections.shot_point ? corrections.shot_point
                                                               : trace.source_station;
        station_position from, to;
        if (shots) {
            if (!shot) throw raykite_error(name + " gives no SOURCE_STATION_NUMBER; give the shot point");
            from = from_table(*shots, *shot, "shot point", k + 1);
        } else if (trace.source_location_m) {
            // A descriptor location supplies x alone; y and z keep their default of 0.
            from.x_m = *trace.source_location_m;
        } else {
            throw raykite_error(name + " gives no SOURCE_LOCATION; give a shots geometry file");
        }
        if (receivers) {
            if (!trace.receiver_station) {
                throw raykite_error(name + " gives no RECEIVER_STATION_NUMBER");
            }
            to = from_table(*receivers, *trace.receiver_station, "receiver", k + 1);
        } else if (trace.receiver_location_m) {
            to.x_m = *trace.receiver_location_m;
        } else {
            throw raykite_error(name + " gives no RECEIVER_LOCATION; give a receivers geometry file");
        }
        // Without tables a missing station number is no error: the shot becomes 0 and the receiver
        // takes the trace's place in the record, counted from 1.
        place.shot_station = shot.value_or(0);
        place.receiver_station = trace.receiver_station.value_or(static_cast<int>(k + 1));
        const double dx = to.x_m - from.x_m, dy = to.y_m - from.y_m;
        // The length comes from x and y together and the sign from dx, with dy deciding only when
        // dx is exactly 0. From (100, 0) to (70, 40), dx is -30 and dy 40, so the offset is -50.
        // Elevation does not enter.
        const double along = dx != 0.0 ? dx : dy;
        place.offset_m = std::copysign(std::hypot(dx, dy), along);
        // A delay of 0.010 s with a shift of 0.002 s starts the trace at -0.008 s, before the
        // shot.
        place.start_s = -trace.delay_s + corrections.time_shift_s;
        placed.push_back(place);
    }
    return placed;
}

}  // namespace raykite
