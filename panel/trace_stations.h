// The stations of a trace panel's traces, where the record placed them by station numbers:
// "<amplitude file>.stations", one line "shot receiver" per trace in panel order, written by
// the importer beside the amplitude file. raykite does not read it; the picks made on the
// traces take their shot and receiver numbers from it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace raykite {

struct trace_station {
    int shot = 0;
    int receiver = 0;
};

std::string trace_stations_path(const std::string& amplitude_path);

std::string trace_stations_text(std::span<const trace_station> stations);

// The stations of the panel's `ntr` traces; nothing when the panel has no stations file.
// Throws raykite_error naming the file for one that is not `ntr` lines of two whole numbers.
std::optional<std::vector<trace_station>> read_trace_stations(const std::string& amplitude_path,
                                                              int ntr);

}  // namespace raykite
