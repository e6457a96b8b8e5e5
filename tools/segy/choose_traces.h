// The traces of a gather that make raykite's panel: chosen by side and offset, ordered by
// offset and checked to lie on a regular grid, as the plot places trace k at
// min_x + (k - 1) * spacing.
#pragma once

#include <vector>

#include "gather/read_gather.h"
#include "tools/segy/segy_options.h"

namespace raykite {

struct chosen_traces {
    std::vector<int> indices;       // positions in the file, in panel order
    std::vector<double> offsets_m;  // as plotted: signed for both sides, else absolute
    double min_x_m = 0.0;           // offset of the first trace
    double spacing_m = 0.0;         // regular spacing of the grid through first and last
    double deviation_m = 0.0;       // largest distance of a trace from its grid place
    double min_t_s = 0.0;           // time of the first sample
};

// Chooses the traces of `traces` as `options` ask. No trace, a single trace, offsets all
// zero, traces starting at different times, or a spacing off the grid by more than the
// tolerance throws raykite_error naming `file`.
chosen_traces choose_traces(const std::vector<gather_trace>& traces, const segy_options& options,
                            const std::string& file);

}  // namespace raykite
