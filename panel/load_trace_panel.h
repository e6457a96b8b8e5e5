// The binary amplitude file of the trace panel: length-framed little-endian records, record
// k holding trace k's samples as floats. `amp` holds ntrmax x nsmax entries with the trace
// index fastest: trace k, sample i (from 1) at (k-1) + (i-1)*ntrmax.
#pragma once

#include <chrono>
#include <span>
#include <string>

namespace raykite {

constexpr int max_traces = 5000;   // ntrmax of the program's panel
constexpr int max_samples = 4000;  // nsmax of the program's panel

// A panel file (parmmod, the amplitude file) that is missing is looked for again at this
// pause, the lock released, for as long as a front end takes to write it; past the limit
// the program stops naming the file.
constexpr std::chrono::milliseconds panel_retry_pause{250};
constexpr std::chrono::milliseconds panel_retry_limit{5000};

void load_trace_panel(const std::string& inbound_bin, int ntrmax, int nsmax, int ntr, int ns,
                      std::span<float> amp);

}  // namespace raykite
