// Loads the trace panel without being told a file: the amplitude file is the one named by
// `base_file` (line 1 of "raykite.config") in the project directory, read with
// load_trace_panel. `amp` has `ntrmax` x `nsmax` entries, trace index fastest.
#pragma once

#include <span>

namespace raykite {

void rdata(std::span<float> amp, int ntrmax, int nsmax, int ntr, int ns, float& first_offset,
           float& trace_spacing);

}  // namespace raykite
