/*
 * Draws the travel-time picture with the velocity-depth panel beside it. refresh_step runs the ray
 * sweep on the current model and then calls redraw_step, which works from the points already held
 * in the run state. The drawing order matters: the trace panel comes first so that curves and
 * picks lie over it, and the model panel comes last because it replaces the viewport and window
 * that the others plot in.
 */
#include "driver/refresh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "analysis/analysis_model.h"
#include "analysis/branch_colour.h"
#include "analysis/branches.h"
#include "core/raykite_error.h"
#include "core/terminal.h"
#include "engine/prepare_sweep.h"

namespace raykite {
namespace {

constexpr int last_colour = 15;
constexpr int panel_colour = 3;
constexpr int pick_marker = 9;

void draw_curves(ray_points& rays, int current_layer, view_state& view, canvas& plot) {
    // Gathered again for each picture, because draw_picks writes over xa2 and the reduced times
    // depend on the view's slowness.
    gather_branches(rays, current_layer, view.slowness);
    const std::span<const float> xa1(rays.xa1);
    const std::span<const float> xa2(rays.xa2);
    for (int k = 1; k <= current_layer; ++k) {
        const int count = rays.layer_count[k];
        if (count == 0) continue;  // a layer without points keeps the colour
        // The colour lives in the view and carries on from one picture to the next unless it is
        // reset elsewhere. Indices run from 1 to 15: after 15 the sum is 16, which wraps to 1, so
        // the background index 0 is not used.
        view.branch_colour = view.branch_colour + 1;
        if (view.branch_colour > last_colour) view.branch_colour = 1;
        plot.pgsci(view.branch_colour);
        const auto start = static_cast<std::size_t>(rays.layer_start[k]);
        const auto n = static_cast<std::size_t>(count);
        plot.pgline(count, xa1.subspan(start, n), xa2.subspan(start, n));
    }
}

// The complete branches of the analysis for the layers shown, in the page's colours (one
// colour index per layer hue, from first_branch_colour) and lines: turning waves solid,
// reflections dashed, head waves dotted.
constexpr int first_branch_colour = 16;

void draw_complete_curves(const run_state& state, canvas& plot) {
    const view_state& view = state.view;
    const int shown = state.session.current_layer;
    // A copy, so that cutting it to the layers shown leaves the run's own model whole.
    layer_model model = state.model;
    model.nl = shown;
    std::vector<branch> branches;
    try {
        const analysis_model prepared =
            prepare_analysis_model(model, {view.source_depth, view.receiver_depth});
        const double reach = std::max(std::fabs(view.xmin), std::fabs(view.xmax));
        // Offsets start at 0 and reach the window edge farthest from zero, but at least 1 km. A
        // window from -5 to 60 km gives 0 to 60; one from -0.2 to 0.4 km gives 0 to 1.
        branches = complete_branches(prepared, {0.0, std::max(reach, 1.0)});
    } catch (const raykite_error& error) {
        say(std::string("complete curves: ") + error.what());
        // Only the curves are given up; redraw_step goes on to the picks and the model panel.
        return;
    }
    std::vector<float> x, t;
    for (const branch& b : branches) {
        if (b.points.size() < 2) continue;
        const int index = colour_index(b.id);
        const std::array<int, 3> rgb = branch_rgb(index);
        // Index 0 or below maps to 16, index 1 to 17, and max_layers to 16 + max_layers; the next
        // index wraps back to 17. Starting at 16 keeps these redefined colours clear of indices 1
        // to 15 used by the sweep curves and the panel.
        const int ci = first_branch_colour + (index <= 0 ? 0 : (index - 1) % max_layers + 1);
        plot.pgscr(ci, rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f);
        plot.pgsci(ci);
        plot.pgsls(b.id.kind == branch_kind::reflected ? 2 : b.id.kind == branch_kind::head ? 4 : 1);
        x.clear();
        t.clear();
        for (const branch_point& p : b.points) {
            x.push_back(static_cast<float>(p.x_km));
            t.push_back(static_cast<float>(p.t_s - p.x_km * view.slowness));
        }
        plot.pgline(static_cast<int>(x.size()), x, t);
    }
    // The line style stays set in the library, so it goes back to solid before the model panel is
    // drawn.
    plot.pgsls(1);
}

// The reduced times of the picks go into xa2, whose curves are already drawn.
void draw_picks(const pick_set& picks, float slowness, ray_points& rays, canvas& plot) {
    for (int i = 0; i < picks.npick; ++i) {
        rays.xa2[i] = picks.tpick[i] - slowness * picks.xpick[i];
    }
    const auto n = static_cast<std::size_t>(picks.npick);
    plot.pgsci(panel_colour);
    plot.pgpoint(picks.npick, std::span<const float>(picks.xpick).first(n),
                 std::span<const float>(rays.xa2).first(n), pick_marker);
    say("L647 Draw digitized X-T data if it exists");
}

// Each layer adds two vertices, its top and its bottom, so a velocity jump shows as a level step.
// Layers with vt 1, vb 2, dz 0.5 and vt 3, vb 4, dz 1 give (1, 0), (2, 0.5), (3, 0.5), (4, 1.5);
// vmax is 4 and the velocity axis runs from 0 to 5.
void draw_model_panel(const layer_model& model, int current_layer, view_state& view, canvas& plot) {
    plot.pgsci(panel_colour);
    float z = 0.0f;
    float vmax = -1.0f;
    int vertex = 0;
    for (int i = 1; i <= current_layer; ++i) {
        view.staircase_v[vertex] = model.vt[i];
        view.staircase_z[vertex] = z;
        ++vertex;
        if (model.vt[i] > vmax) vmax = model.vt[i];
        view.staircase_v[vertex] = model.vb[i];
        view.staircase_z[vertex] = z + model.dz[i];
        ++vertex;
        if (model.vb[i] > vmax) vmax = model.vb[i];
        z = z + model.dz[i];
    }
    plot.pgvport(0.80f, 0.98f, 0.15f, 0.90f);
    // The total depth z is given as the lower edge and 0 as the upper one, so depth grows
    // downward.
    plot.pgwindow(0.0f, 1.25f * vmax, z, 0.0f);
    plot.pgbox("BCTN", 0.0f, 0, "BCNST", 0.0f, 0);
    plot.pglabel("V(km/s)", "Z(km)", "");
    const auto n = static_cast<std::size_t>(vertex);
    plot.pgline(vertex, std::span<const float>(view.staircase_v).first(n),
                std::span<const float>(view.staircase_z).first(n));
}

}  // namespace

// Two passes over the points whatever the number of layers: one to count each layer's
// points, one to place every point at the next free slot of its layer.
void gather_branches(ray_points& rays, int last_layer, float slowness) {
    rays.layer_count.fill(0);
    for (int n = 0; n < rays.npts; ++n) {
        // The sign of ila is dropped, so points tagged 2 and -2 land in the same branch.
        const int layer = std::abs(rays.ila[n]);
        if (layer >= 1 && layer <= last_layer) ++rays.layer_count[layer];
    }
    int start = 0;
    for (int k = 1; k <= last_layer; ++k) {
        rays.layer_start[k] = start;
        start += rays.layer_count[k];
    }
    // A copy that advances as slots fill, while layer_start keeps the first slots for draw_curves.
    // Tags 2, 1, -2 give counts 1 and 2 and starts 0 and 1, so the points go to slots 1, 0 and 2.
    // Points of one layer keep their sweep order, which the joined line relies on.
    auto next = rays.layer_start;
    for (int n = 0; n < rays.npts; ++n) {
        const int layer = std::abs(rays.ila[n]);
        if (layer < 1 || layer > last_layer) continue;
        const int slot = next[layer]++;
        rays.xa1[slot] = rays.x[n];
        rays.xa2[slot] = rays.t[n] - slowness * rays.x[n];
    }
}

// Needed after a change of the model, the current layer or the source and receiver depths;
// redraw_step alone would show the old points.
void refresh_step(run_state& state, canvas& plot) {
    ray_points& rays = state.rays;
    const bool complete = sweep_for_refresh(
        state.model, state.session.current_layer, state.view.source_depth,
        state.view.receiver_depth, rays.irefl, rays.npts, rays.ila, rays.p, rays.x, rays.t);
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
    view_state& view = state.view;
    const int current_layer = state.session.current_layer;
    // tmax is passed as the lower edge and tmin as the upper, so reduced time grows downward.
    plot.pgwindow(view.xmin, view.xmax, view.tmax, view.tmin);
    plot.pgbox("BCTN", 0.0f, 0, "BCTN", 0.0f, 0);
    plot.pglabel("X(km)", "Tred (sec)", "Body wave, T-X Curves, 1-D Model");
    if (state.session.traces_wanted) {
        // Amplitudes of clip and above take the foreground shade, those of -clip and below the
        // background, and zero falls midway.
        plot.pggray(state.panel.amp, max_traces, max_samples, 1, state.panel.ntr, 1, state.panel.ns,
                    view.clip, -view.clip, view.gray_transform);
    }
    if (state.session.complete_curves) {
        draw_complete_curves(state, plot);
    } else {
        draw_curves(state.rays, current_layer, view, plot);
    }
    if (state.session.picks_wanted) draw_picks(state.picks, view.slowness, state.rays, plot);
    draw_model_panel(state.model, current_layer, view, plot);
}

}  // namespace raykite
