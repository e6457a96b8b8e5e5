// Loads the trace panel without being told a file: the amplitude file is the one named by
// `base_file` (line 1 of "raykite.config") in the project directory, read with
// load_trace_panel. `amp` has `ntrmax` x `nsmax` entries, trace index fastest. `amp_min` and
// `amp_max` are the smallest and largest amplitude read (0 when no sample was read), a guide
// for the clip level. A configuration that cannot be read or names no amplitude file stops
// the program with a raykite_error naming the configuration file.
#pragma once

#include <span>

namespace raykite {

void rdata(std::span<float> amp, int ntrmax, int nsmax, int ntr, int ns, float& amp_min,
           float& amp_max);

}  // namespace raykite
