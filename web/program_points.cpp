/*
 * Runs the sweep on a copy of the live model and turns its points into CSV text, with a flag that
 * tells whether the sweep stopped early.
 */
#include "web/program_points.h"

#include <utility>
#include <vector>

#include "engine/prepare_sweep.h"
#include "engine/sweep_rays.h"
#include "interchange/sweep_points.h"

namespace raykite::web {

program_points program_points_of(const live_state& state) {
    layer_model model = state.model;  // the sweep snaps constant layers in its own copy
    // The arrays have full capacity from the start; npts says how many leading entries the sweep
    // filled.
    std::vector<int> ila(max_ray_points);
    std::vector<float> p(max_ray_points), x(max_ray_points), t(max_ray_points);
    layer_flags irefl{};
    int npts = 0;
    const bool complete = sweep_for_refresh(model, state.current_layer, state.source_depth_km,
                                            state.receiver_depth_km, irefl, npts, ila, p, x, t);
    point_columns columns;
    columns.csv = true;
    columns.reduce = state.reduction_slowness_s_per_km != 0.0f;
    columns.slowness = state.reduction_slowness_s_per_km;
    std::string text = point_header(columns);
    // Forty characters a line is an estimate that spares regrowth; longer lines still fit.
    text.reserve(text.size() + static_cast<std::size_t>(npts) * 40);
    for (std::size_t k = 0; k < static_cast<std::size_t>(npts); ++k) {
        append_point_line(text, columns, ila[k], p[k], x[k], t[k]);
    }
    return {std::move(text), !complete};
}

}  // namespace raykite::web
