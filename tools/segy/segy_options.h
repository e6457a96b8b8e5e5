// The command line of raykite-segy.
#pragma once

#include <string>
#include <vector>

#include "gather/station_geometry.h"
#include "panel/trace_gain.h"

namespace raykite {

enum class offset_side { positive, negative, both };

struct segy_options {
    std::string input;  // the SEG-Y or Seismic Unix file
    bool seismic_unix = false;
    offset_side side = offset_side::positive;
    bool has_min_offset = false;
    double min_offset_m = 0.0;  // on the offsets as chosen (absolute for the negative side)
    bool has_max_offset = false;
    double max_offset_m = 0.0;
    int every = 1;  // keep every Nth of the chosen traces, from the first
    bool has_max_time = false;
    double max_time_s = 0.0;  // last sample kept, s from the first sample's time
    double tolerance = 0.2;   // largest deviation from the regular grid, fraction of spacing
    std::string output_dir;   // empty: the project directory
    std::string name = "traces.bin";
    std::string config;  // "raykite.config" to update; empty for none
    gain_settings gain;  // applied to each trace before it is written
    std::string shots_file;      // SEG-2: shot point positions by station number
    std::string receivers_file;  // SEG-2: receiver positions by station number
    record_corrections corrections;  // SEG-2: the record's shot point and time shift
    bool help = false;  // --help or --version, answered by the parser: nothing more to do
};

// Reads the arguments after the program name. A bad option, a missing or malformed value,
// or no input file throws raykite_error.
segy_options parse_segy_options(const std::vector<std::string>& arguments);

// The text of --help.
std::string segy_usage();

}  // namespace raykite
