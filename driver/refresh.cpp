#include "driver/refresh.h"

#include <cstdlib>
#include <span>

#include "engine/prepare_sweep.h"
#include "project/terminal.h"

namespace raykite {
namespace {

constexpr int last_colour = 15;
constexpr int panel_colour = 3;
constexpr int pick_marker = 9;

void draw_curves(run_state& state, canvas& plot) {
    ray_points& rays = state.rays;
    gather_branches(rays, state.current_layer, state.slowness);
    const std::span<const float> xa1(rays.xa1);
    const std::span<const float> xa2(rays.xa2);
    for (int k = 1; k <= state.current_layer; ++k) {
        const int count = rays.layer_count[k];
        if (count == 0) continue;  // a layer without points keeps the colour
        state.branch_colour = state.branch_colour + 1;
        if (state.branch_colour > last_colour) state.branch_colour = 1;
        plot.pgsci(state.branch_colour);
        const auto start = static_cast<std::size_t>(rays.layer_start[k]);
        const auto n = static_cast<std::size_t>(count);
        plot.pgline(count, xa1.subspan(start, n), xa2.subspan(start, n));
    }
}

void draw_picks(run_state& state, canvas& plot) {
    ray_points& rays = state.rays;
    for (int i = 0; i < state.npick; ++i) {
        rays.xa2[i] = state.tpick[i] - state.slowness * state.xpick[i];
    }
    const auto n = static_cast<std::size_t>(state.npick);
    plot.pgsci(panel_colour);
    plot.pgpoint(state.npick, std::span<const float>(state.xpick).first(n),
                 std::span<const float>(rays.xa2).first(n), pick_marker);
    say("L647 Draw digitized X-T data if it exists");
}

void draw_model_panel(run_state& state, canvas& plot) {
    plot.pgsci(panel_colour);
    const layer_model& model = state.model;
    float z = 0.0f;
    float vmax = -1.0f;
    int vertex = 0;
    for (int i = 1; i <= state.current_layer; ++i) {
        state.staircase_v[vertex] = model.vt[i];
        state.staircase_z[vertex] = z;
        ++vertex;
        if (model.vt[i] > vmax) vmax = model.vt[i];
        state.staircase_v[vertex] = model.vb[i];
        state.staircase_z[vertex] = z + model.dz[i];
        ++vertex;
        if (model.vb[i] > vmax) vmax = model.vb[i];
        z = z + model.dz[i];
    }
    plot.pgvport(0.80f, 0.98f, 0.15f, 0.90f);
    plot.pgwindow(0.0f, 1.25f * vmax, z, 0.0f);
    plot.pgbox("BCTN", 0.0f, 0, "BCNST", 0.0f, 0);
    plot.pglabel("V(km/s)", "Z(km)", "");
    const auto n = static_cast<std::size_t>(vertex);
    plot.pgline(vertex, std::span<const float>(state.staircase_v).first(n),
                std::span<const float>(state.staircase_z).first(n));
}

}  // namespace

// Two passes over the points whatever the number of layers: one to count each layer's
// points, one to place every point at the next free slot of its layer.
void gather_branches(ray_points& rays, int last_layer, float slowness) {
    rays.layer_count.fill(0);
    for (int n = 0; n < rays.npts; ++n) {
        const int layer = std::abs(rays.ila[n]);
        if (layer >= 1 && layer <= last_layer) ++rays.layer_count[layer];
    }
    int start = 0;
    for (int k = 1; k <= last_layer; ++k) {
        rays.layer_start[k] = start;
        start += rays.layer_count[k];
    }
    auto next = rays.layer_start;
    for (int n = 0; n < rays.npts; ++n) {
        const int layer = std::abs(rays.ila[n]);
        if (layer < 1 || layer > last_layer) continue;
        const int slot = next[layer]++;
        rays.xa1[slot] = rays.x[n];
        rays.xa2[slot] = rays.t[n] - slowness * rays.x[n];
    }
}

void refresh_step(run_state& state, canvas& plot) {
    ray_points& rays = state.rays;
    const bool complete = sweep_for_refresh(state.model, state.current_layer, state.source_depth,
                                            state.receiver_depth, state.irefl, rays.npts, rays.ila,
                                            rays.p, rays.x, rays.t);
    rays.cut = !complete;
    if (!complete) {
        say("curves cut at " + std::to_string(max_ray_points) +
            " points; deeper branches may be incomplete");
    }
    redraw_step(state, plot);
}

void redraw_step(run_state& state, canvas& plot) {
    plot.pgpage();
    // The frame takes the colour left by the previous picture, 1 after pan and zoom.
    plot.pgvport(0.15f, 0.60f, 0.15f, 0.90f);
    plot.pgsch(1.0f);
    plot.pgwindow(state.xmin, state.xmax, state.tmax, state.tmin);
    plot.pgbox("BCTN", 0.0f, 0, "BCTN", 0.0f, 0);
    plot.pglabel("X(km)", "Tred (sec)", "Body wave, T-X Curves, 1-D Model");
    if (state.traces_wanted) {
        plot.pggray(state.panel.amp, max_traces, max_samples, 1, state.panel.ntr, 1, state.panel.ns,
                    state.clip, -state.clip, state.gray_transform);
    }
    draw_curves(state, plot);
    if (state.picks_wanted) draw_picks(state, plot);
    draw_model_panel(state, plot);
}

}  // namespace raykite
