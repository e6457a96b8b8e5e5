// The two files of raykite's trace panel, written from the chosen traces of a gather.
#pragma once

#include <string>

#include "panel/trace_gain.h"
#include "tools/segy/choose_traces.h"
#include "gather/read_gather.h"

namespace raykite {

// The amplitude file: one record per chosen trace, in panel order, each the length 4*ns,
// the first `ns` samples, with `gain` applied, as little-endian IEEE floats, and the length
// again.
void write_amplitude_file(const gather_file& gather, const chosen_traces& chosen, int ns,
                          const gain_settings& gain, const std::string& path);

// "parmmod": ntr, ns and idtusec on one line.
void write_panel_size(int ntr, int ns, int idtusec, const std::string& path);

}  // namespace raykite
