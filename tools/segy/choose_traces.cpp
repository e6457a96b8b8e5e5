/*
 * Turns a gather's trace list into the ordered, evenly spaced panel. Traces pass the side and
 * offset limits, are sorted by offset and thinned, and what remains must number at least two,
 * share one start time and fit a grid drawn through its end offsets. Any failure throws with the
 * file name in front, so a returned result has passed these checks.
 */
#include "tools/segy/choose_traces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/raykite_error.h"

namespace raykite {
namespace {

std::string metres(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f m", value);
    return text;
}

}  // namespace

chosen_traces choose_traces(const std::vector<gather_trace>& traces, const segy_options& options,
                            const std::string& file) {
    chosen_traces chosen;
    const bool any_offset = std::any_of(traces.begin(), traces.end(),
                                        [](const gather_trace& t) { return t.offset_m != 0.0; });
    // An empty trace list also ends here, as any_of is false for it.
    if (!any_offset) {
        throw raykite_error(file +
                            ": every offset (trace header bytes 37-40) is zero; raykite needs "
                            "the source-receiver offset of each trace");
    }
    // Points into the caller's traces, which stay unchanged while the candidates are in use.
    struct candidate {
        double offset_m;
        const gather_trace* trace;
    };
    std::vector<candidate> kept;
    for (const gather_trace& t : traces) {
        // Both side tests are strict, so a trace at offset zero passes either of them.
        if (options.side == offset_side::positive && t.offset_m < 0.0) continue;
        if (options.side == offset_side::negative && t.offset_m > 0.0) continue;
        // The limits and the sort see this value: on the negative side -30 m is tested and plotted
        // as 30 m, while with both sides the limits apply to signed offsets.
        const double x = options.side == offset_side::both ? t.offset_m : std::fabs(t.offset_m);
        if (options.has_min_offset && x < options.min_offset_m) continue;
        if (options.has_max_offset && x > options.max_offset_m) continue;
        kept.push_back({x, &t});
    }
    // Equal offsets keep the file's order.
    std::stable_sort(kept.begin(), kept.end(), [](const candidate& a, const candidate& b) {
        return a.offset_m < b.offset_m;
    });
    chosen = chosen_traces{};
    // Thinning follows the sort, so it counts in offset order: with 7 kept and a step of 3, places
    // 0, 3 and 6 go in. The step must be at least 1 for k to advance.
    for (std::size_t k = 0; k < kept.size(); k += static_cast<std::size_t>(options.every)) {
        chosen.indices.push_back(kept[k].trace->index);
        chosen.offsets_m.push_back(kept[k].offset_m);
    }
    const std::size_t n = chosen.indices.size();
    if (n == 0) throw raykite_error(file + ": no trace has the offsets asked for");
    if (n == 1) {
        throw raykite_error(file +
                            ": only one trace has the offsets asked for; the panel needs two to "
                            "have a spacing");
    }
    // An index serves as a position in traces, so traces[i].index must equal i.
    const double delay = traces[static_cast<std::size_t>(chosen.indices[0])].delay_s;
    for (const int index : chosen.indices) {
        if (traces[static_cast<std::size_t>(index)].delay_s != delay) {
            throw raykite_error(file +
                                ": the chosen traces start at different times (delay, bytes "
                                "109-110); the panel needs one time for the first sample");
        }
    }
    chosen.min_t_s = delay;
    chosen.min_x_m = chosen.offsets_m.front();
    chosen.spacing_m = (chosen.offsets_m.back() - chosen.min_x_m) / static_cast<double>(n - 1);
    // With offsets 10, 20.5 and 30 the spacing is 10 and the middle trace lies 0.5 off its place
    // at 20; a tolerance of 0.02 allows 0.2, so the panel is refused.
    for (std::size_t k = 0; k < n; ++k) {
        const double grid = chosen.min_x_m + static_cast<double>(k) * chosen.spacing_m;
        chosen.deviation_m = std::max(chosen.deviation_m, std::fabs(chosen.offsets_m[k] - grid));
    }
    const double allowed = options.tolerance * chosen.spacing_m;
    // Equal offsets give zero spacing and zero deviation, which the deviation test alone would let
    // through.
    if (chosen.spacing_m <= 0.0 || chosen.deviation_m > allowed) {
        throw raykite_error(file + ": the " + std::to_string(n) +
                            " chosen offsets are not regularly spaced: a trace lies " +
                            metres(chosen.deviation_m) + " off the grid of " +
                            metres(chosen.spacing_m) + " from " + metres(chosen.min_x_m) +
                            ", more than the tolerance of " + metres(allowed) +
                            " (choose with --side, --min-offset-m, --max-offset-m, --every or "
                            "widen --tolerance)");
    }
    return chosen;
}

}  // namespace raykite
