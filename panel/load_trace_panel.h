// The binary amplitude file of the trace panel: length-framed little-endian records, record
// k holding trace k's samples as floats. `amp` holds ntrmax x nsmax entries with the trace
// index fastest: trace k, sample i (from 1) at (k-1) + (i-1)*ntrmax.
#pragma once

#include <span>
#include <string>

namespace raykite {

constexpr int max_traces = 5000;   // ntrmax of the program's panel
constexpr int max_samples = 4000;  // nsmax of the program's panel

void load_trace_panel(const std::string& inbound_bin, int ntrmax, int nsmax, int ntr, int ns,
                      std::span<float> amp);

}  // namespace raykite
