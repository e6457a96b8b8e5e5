// The files of a synthetic project, each replaced in one step: written to a temporary file
// beside it and renamed over it, so that no reader ever sees half a file.
#pragma once

#include <string>
#include <vector>

#include "tools/synth/synthesize.h"

namespace raykite::synth {

// "parmmod": the number of traces, of samples, and the sample interval in microseconds.
void write_panel_size(const std::string& path, int ntr, int ns, int idtusec);

// The amplitude file: one record per trace, a little-endian 32-bit length of 4*ns, the ns
// samples as little-endian IEEE floats, the length again.
void write_amplitudes(const std::string& path, const std::vector<float>& amp, int ntr, int ns);

// A picks file: a comment line, then one "X T" line per pick (km, s).
void write_picks(const std::string& path, const std::vector<pick>& picks);

}  // namespace raykite::synth
