// The picture as PGPLOT calls, recorded: the call sequence of one redraw, the gathering of
// the points into one curve per layer, the colour cycle across refreshes and pan and zoom.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/command_loop.h"
#include "driver/refresh.h"
#include "driver/run_state.h"
#include "support/recording_canvas.h"

namespace raykite {
namespace {

using testing::recording_canvas;

struct point {
    int ila;
    float x;  // km
    float t;  // s
};

void set_points(run_state& state, const std::vector<point>& points) {
    state.rays.npts = static_cast<int>(points.size());
    for (std::size_t n = 0; n < points.size(); ++n) {
        state.rays.ila[n] = points[n].ila;
        state.rays.x[n] = points[n].x;
        state.rays.t[n] = points[n].t;
    }
}

void set_layer(layer_model& model, int i, float vt, float vb, float dz) {
    model.vt[i] = vt;
    model.vb[i] = vb;
    model.dz[i] = dz;
}

// Three layers, a window of 0..10 km and -1..5 s, reduction at 8 km/s (s = 0.125 s/km).
std::unique_ptr<run_state> three_layer_state() {
    auto state = std::make_unique<run_state>();
    layer_model& m = state->model;
    m.nl = 3;
    set_layer(m, 1, 1.5f, 1.5f, 1.0f);
    set_layer(m, 2, 2.0f, 3.0f, 2.0f);
    set_layer(m, 3, 4.0f, 5.0f, 1.5f);
    m.vt[4] = -1.0f;
    state->session.current_layer = 3;
    state->view.xmin = 0.0f;
    state->view.xmax = 10.0f;
    state->view.tmin = -1.0f;
    state->view.tmax = 5.0f;
    state->view.vred = 8.0f;
    state->view.slowness = 0.125f;
    return state;
}

// Reduced times t - x/8 are exact in binary for these values.
const std::vector<point> mixed_points = {
    {-1, 0.0f, 1.0f}, {2, 1.0f, 2.0f}, {1, 2.0f, 1.5f},
    {-2, 3.0f, 2.5f}, {3, 4.0f, 3.0f}, {1, 8.0f, 2.0f},
};

// The colour index current at each pgbox call (PGPLOT starts with 1).
std::vector<int> frame_colours(const recording_canvas& plot) {
    std::vector<int> colours;
    int current = 1;
    for (const auto& call : plot.calls) {
        if (call.text.starts_with("pgsci(")) current = std::stoi(call.text.substr(6));
        if (call.text.starts_with("pgbox(\"BCTN\",0,0,\"BCTN\"")) colours.push_back(current);
    }
    return colours;
}

// The colour of each curve drawn: the pgsci just before each pgline of the T-X panel.
std::vector<int> curve_colours(const recording_canvas& plot) {
    std::vector<int> colours;
    int current = 1;
    bool in_tx_panel = false;
    for (const auto& call : plot.calls) {
        if (call.text.starts_with("pgvport(0.15")) in_tx_panel = true;
        if (call.text.starts_with("pgvport(0.8")) in_tx_panel = false;
        if (call.text.starts_with("pgsci(")) current = std::stoi(call.text.substr(6));
        if (in_tx_panel && call.text.starts_with("pgline(")) colours.push_back(current);
    }
    return colours;
}

TEST(Redraw, DrawsFrameGrayImageCurvesPicksAndModelPanelInOrder) {
    auto state = three_layer_state();
    set_points(*state, mixed_points);
    state->session.traces_wanted = true;
    state->panel.ntr = 2;
    state->panel.ns = 3;
    // Trace 1 holds 1, 2, 3 and trace 2 holds -1, -2, -3, trace index fastest.
    for (int j = 0; j < 3; ++j) {
        state->panel.amp[static_cast<std::size_t>(j) * max_traces] = static_cast<float>(j + 1);
        state->panel.amp[1 + static_cast<std::size_t>(j) * max_traces] = -static_cast<float>(j + 1);
    }
    state->view.clip = 0.5f;
    state->view.gray_transform = {0.95f, 0.05f, 0.0f, 0.25f, -0.5f, 0.004f};
    state->session.picks_wanted = true;
    state->picks.npick = 2;
    state->picks.xpick[0] = 2.0f;
    state->picks.tpick[0] = 1.0f;
    state->picks.xpick[1] = 4.0f;
    state->picks.tpick[1] = 1.5f;

    recording_canvas plot;
    ::testing::internal::CaptureStdout();
    redraw_step(*state, plot);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " L647 Draw digitized X-T data if it exists\n");

    const std::vector<std::string> expected = {
        "pgpage()",
        "pgvport(0.15,0.6,0.15,0.9)",
        "pgsch(1)",
        "pgwindow(0,10,5,-1)",
        R"~(pgbox("BCTN",0,0,"BCTN",0,0))~",
        R"~(pglabel("X(km)","Tred (sec)","Body wave, T-X Curves, 1-D Model"))~",
        "pggray(20000000,5000,4000,1,2,1,3,0.5,-0.5,0.95,0.05,0,0.25,-0.5,0.004)",
        "pgsci(1)",
        "pgline(3)",
        "pgsci(2)",
        "pgline(2)",
        "pgsci(3)",
        "pgline(1)",
        "pgsci(3)",
        "pgpoint(2,9)",
        "pgsci(3)",
        "pgvport(0.8,0.98,0.15,0.9)",
        "pgwindow(0,6.25,4.5,0)",
        R"~(pgbox("BCTN",0,0,"BCNST",0,0))~",
        R"~(pglabel("V(km/s)","Z(km)",""))~",
        "pgline(6)",
    };
    EXPECT_EQ(plot.texts(), expected);

    const auto& calls = plot.calls;
    EXPECT_EQ(calls[6].xs, (std::vector<float>{1, -1, 2, -2, 3, -3}));
    // Each layer's points in emission order, whatever the sign of ila.
    EXPECT_EQ(calls[8].xs, (std::vector<float>{0.0f, 2.0f, 8.0f}));
    EXPECT_EQ(calls[8].ys, (std::vector<float>{1.0f, 1.25f, 1.0f}));
    EXPECT_EQ(calls[10].xs, (std::vector<float>{1.0f, 3.0f}));
    EXPECT_EQ(calls[10].ys, (std::vector<float>{1.875f, 2.125f}));
    EXPECT_EQ(calls[12].xs, (std::vector<float>{4.0f}));
    EXPECT_EQ(calls[12].ys, (std::vector<float>{2.5f}));
    // Picks in reduced time.
    EXPECT_EQ(calls[14].xs, (std::vector<float>{2.0f, 4.0f}));
    EXPECT_EQ(calls[14].ys, (std::vector<float>{0.75f, 1.0f}));
    // The staircase: top and base of each layer, a step at every velocity jump.
    EXPECT_EQ(calls[20].xs, (std::vector<float>{1.5f, 1.5f, 2.0f, 3.0f, 4.0f, 5.0f}));
    EXPECT_EQ(calls[20].ys, (std::vector<float>{0.0f, 1.0f, 1.0f, 3.0f, 3.0f, 4.5f}));
}

TEST(Redraw, ShowsOnlyLayersDownToTheCurrentLayer) {
    auto state = three_layer_state();
    set_points(*state, mixed_points);
    state->session.current_layer = 1;
    recording_canvas plot;
    redraw_step(*state, plot);

    const std::vector<std::string> expected = {
        "pgpage()",
        "pgvport(0.15,0.6,0.15,0.9)",
        "pgsch(1)",
        "pgwindow(0,10,5,-1)",
        R"~(pgbox("BCTN",0,0,"BCTN",0,0))~",
        R"~(pglabel("X(km)","Tred (sec)","Body wave, T-X Curves, 1-D Model"))~",
        "pgsci(1)",
        "pgline(3)",
        "pgsci(3)",
        "pgvport(0.8,0.98,0.15,0.9)",
        "pgwindow(0,1.875,1,0)",
        R"~(pgbox("BCTN",0,0,"BCNST",0,0))~",
        R"~(pglabel("V(km/s)","Z(km)",""))~",
        "pgline(2)",
    };
    EXPECT_EQ(plot.texts(), expected);
    EXPECT_EQ(plot.calls[13].xs, (std::vector<float>{1.5f, 1.5f}));
    EXPECT_EQ(plot.calls[13].ys, (std::vector<float>{0.0f, 1.0f}));
}

TEST(Redraw, UnreducedTimesWhenThereIsNoReduction) {
    auto state = three_layer_state();
    set_points(*state, mixed_points);
    state->view.vred = 0.0f;
    state->view.slowness = 0.0f;
    state->session.picks_wanted = true;
    state->picks.npick = 1;
    state->picks.xpick[0] = 2.0f;
    state->picks.tpick[0] = 1.0f;
    recording_canvas plot;
    ::testing::internal::CaptureStdout();
    redraw_step(*state, plot);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(plot.calls[7].ys, (std::vector<float>{1.0f, 1.5f, 2.0f}));
    EXPECT_EQ(plot.calls[9].ys, (std::vector<float>{2.0f, 2.5f}));
    EXPECT_EQ(plot.calls[13].text, "pgpoint(1,9)");
    EXPECT_EQ(plot.calls[13].ys, (std::vector<float>{1.0f}));
}

TEST(Redraw, ColourCountsOnlyLayersWithPointsAndWrapsAfterFifteen) {
    struct case_row {
        std::vector<point> points;
        int colour_before;
        std::vector<int> curve_colours;
        int colour_after;
    };
    const std::vector<case_row> cases = {
        // Layer 2 has no points: layers 1 and 3 take colours 1 and 2.
        {{{1, 0.0f, 1.0f}, {3, 1.0f, 1.0f}}, 0, {1, 2}, 2},
        // A single point still takes a colour.
        {{{-2, 0.0f, 1.0f}}, 5, {6}, 6},
        {mixed_points, 14, {15, 1, 2}, 2},
        {{}, 7, {}, 7},
    };
    for (const auto& row : cases) {
        auto state = three_layer_state();
        set_points(*state, row.points);
        state->view.branch_colour = row.colour_before;
        recording_canvas plot;
        redraw_step(*state, plot);
        EXPECT_EQ(curve_colours(plot), row.curve_colours) << "starting at " << row.colour_before;
        EXPECT_EQ(state->view.branch_colour, row.colour_after);
    }
}

// --curves complete: 2 km/s over 1 km above 4 km/s, reduced at 4 km/s. The direct wave
// (black, solid) lies on t - x/4 = x/4, the reflection (dashed) on sqrt(x^2 + 4)/2 - x/4, the
// head wave (dotted) on sqrt(3)/2, flat: closed forms, not the sweep's points.
TEST(Redraw, CompleteCurvesAreTheAnalysisBranchesInThePagesColoursAndLines) {
    auto state = std::make_unique<run_state>();
    layer_model& m = state->model;
    m.nl = 2;
    set_layer(m, 1, 2.0f, 2.0f, 1.0f);
    set_layer(m, 2, 4.0f, 4.0f, 50.0f);
    state->session.current_layer = 2;
    state->session.complete_curves = true;
    state->view.xmin = 0.0f;
    state->view.xmax = 10.0f;
    state->view.tmin = -1.0f;
    state->view.tmax = 3.0f;
    state->view.vred = 4.0f;
    state->view.slowness = 0.25f;
    set_points(*state, {{1, 1.0f, 0.5f}, {1, 2.0f, 1.0f}});  // the sweep's, not drawn
    recording_canvas plot;
    redraw_step(*state, plot);

    struct drawn {
        int colour = 0, style = 1;
        float red = -1, green = -1, blue = -1;
        std::vector<float> x, t;
    };
    std::vector<drawn> lines;
    drawn pen;
    std::map<int, std::vector<float>> colours;
    bool model_panel = false;
    for (const auto& c : plot.calls) {
        if (c.text.starts_with("pgscr(")) colours[std::stoi(c.text.substr(6))] = c.xs;
        if (c.text.starts_with("pgsci(")) pen.colour = std::stoi(c.text.substr(6));
        if (c.text.starts_with("pgsls(")) pen.style = std::stoi(c.text.substr(6));
        if (c.text.starts_with("pgvport(0.8")) model_panel = true;
        if (c.text.starts_with("pgline(") && !model_panel) {
            drawn line = pen;
            line.x = c.xs;
            line.t = c.ys;
            lines.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), 3u);
    const auto near_all = [](const drawn& line, auto t_of, const char* what) {
        ASSERT_GT(line.x.size(), 1u) << what;
        for (std::size_t i = 0; i < line.x.size(); ++i) {
            EXPECT_NEAR(line.t[i], t_of(line.x[i]), 2e-5) << what << " at " << line.x[i];
        }
    };
    near_all(lines[0], [](double x) { return x / 4; }, "direct");
    near_all(lines[1], [](double x) { return std::sqrt(x * x + 4) / 2 - x / 4; }, "refl-1");
    near_all(lines[2], [](double) { return std::sqrt(3.0) / 2; }, "head-2");
    EXPECT_EQ(lines[0].style, 1);
    EXPECT_EQ(lines[1].style, 2);
    EXPECT_EQ(lines[2].style, 4);
    // The page's colours: black for the direct wave, layer 1's blue, layer 2's red.
    const std::vector<std::vector<float>> rgb = {colours[lines[0].colour], colours[lines[1].colour],
                                                 colours[lines[2].colour]};
    EXPECT_EQ(rgb[0], (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(rgb[1], (std::vector<float>{0x1f / 255.0f, 0x77 / 255.0f, 0xb4 / 255.0f}));
    EXPECT_EQ(rgb[2], (std::vector<float>{0xd6 / 255.0f, 0x27 / 255.0f, 0x28 / 255.0f}));
    // The head wave starts at its critical distance, 2 tan(30°) km.
    EXPECT_NEAR(lines[2].x.front(), 2 * std::tan(M_PI / 6), 1e-4);
}

TEST(Gather, KeepsEmissionOrderWithinEachLayer) {
    ray_points rays;
    const std::vector<int> ila = {3, -1, 2, 1, -3, 2, 1, 4, -1};
    rays.npts = static_cast<int>(ila.size());
    for (std::size_t n = 0; n < ila.size(); ++n) {
        rays.ila[n] = ila[n];
        rays.x[n] = static_cast<float>(n);
        rays.t[n] = 10.0f + static_cast<float>(n);
    }
    gather_branches(rays, 3, 0.5f);
    EXPECT_EQ(rays.layer_count[1], 4);
    EXPECT_EQ(rays.layer_count[2], 2);
    EXPECT_EQ(rays.layer_count[3], 2);
    const std::vector<float> gathered_x(rays.xa1.begin(), rays.xa1.begin() + 8);
    EXPECT_EQ(gathered_x, (std::vector<float>{1, 3, 6, 8, 2, 5, 0, 4}));
    EXPECT_EQ(rays.xa2[0], 11.0f - 0.5f);
    EXPECT_EQ(rays.xa2[7], 14.0f - 2.0f);
}

// A model whose three layers all give curves: constant layers with a jump at each base,
// over a gradient half-space layer that turns rays.
std::unique_ptr<run_state> swept_state() {
    auto state = three_layer_state();
    layer_model& m = state->model;
    set_layer(m, 1, 1.5f, 1.5f, 1.0f);
    set_layer(m, 2, 2.0f, 2.0f, 1.0f);
    set_layer(m, 3, 3.0f, 6.0f, 10.0f);
    return state;
}

TEST(Refresh, ColoursContinueAcrossRefreshesAndRestartAfterPanAndZoom) {
    auto state = swept_state();
    recording_canvas plot;
    refresh_step(*state, plot);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(carry_out_command(*state, plot, 13), continuation::refresh);
    ::testing::internal::GetCapturedStdout();
    refresh_step(*state, plot);
    ASSERT_EQ(carry_out_command(*state, plot, 84), continuation::redraw);
    redraw_step(*state, plot);
    refresh_step(*state, plot);

    EXPECT_EQ(curve_colours(plot), (std::vector<int>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(frame_colours(plot), (std::vector<int>{1, 3, 1, 3}));
    // Pan and zoom: a new page and colour 1 before the redraw's own page.
    const auto texts = plot.texts();
    const auto pan = std::find(texts.begin(), texts.end(), "pgwindow(1,11,5,-1)");
    ASSERT_NE(pan, texts.end());
    EXPECT_EQ(*(pan - 5), "pgpage()");
    EXPECT_EQ(*(pan - 4), "pgsci(1)");
    EXPECT_EQ(*(pan - 3), "pgpage()");
}

TEST(Refresh, CurvesHoldEveryPointOfTheirLayer) {
    auto state = swept_state();
    recording_canvas plot;
    refresh_step(*state, plot);
    const ray_points& rays = state->rays;
    std::vector<int> counts(4, 0);
    for (int n = 0; n < rays.npts; ++n) ++counts[static_cast<std::size_t>(std::abs(rays.ila[n]))];
    std::vector<int> drawn;
    for (const auto& call : plot.calls) {
        if (call.text.starts_with("pgline(") && call.xs.size() != 6) {
            drawn.push_back(static_cast<int>(call.xs.size()));
        }
    }
    EXPECT_EQ(drawn, (std::vector<int>{counts[1], counts[2], counts[3]}));
    EXPECT_GT(counts[3], 0);
    // The first ray, p = 0, is reflected at the base of layer 1 at x = 0 after 2*1/1.5 s.
    const auto first = std::find_if(plot.calls.begin(), plot.calls.end(),
                                    [](const auto& c) { return c.text.starts_with("pgline("); });
    EXPECT_EQ(first->xs[0], 0.0f);
    EXPECT_FLOAT_EQ(first->ys[0], 2.0f / 1.5f);
}

TEST(Refresh, SnapsOnlyShownLayersAndKeepsTheFirstThickness) {
    auto state = swept_state();
    state->session.current_layer = 1;
    state->model.vb[1] = 1.5f + 5e-6f;
    state->model.vb[2] = 2.0f + 5e-6f;
    state->view.source_depth = 0.4f;
    state->view.receiver_depth = 0.2f;
    recording_canvas plot;
    refresh_step(*state, plot);
    EXPECT_EQ(state->model.vb[1], 1.5f);
    EXPECT_EQ(state->model.vb[2], 2.0f + 5e-6f);
    EXPECT_EQ(state->model.dz[1], 1.0f);
    // The sweep saw layer 1 thinned by (0.4 + 0.2)/2: its vertical reflection comes back
    // after 2 * 0.7 / 1.5 s.
    EXPECT_FLOAT_EQ(state->rays.t[0], 2.0f * 0.7f / 1.5f);
}

TEST(Refresh, SaysSoWhenTheCurvesWereCutAtTheirCapacity) {
    // 24 slow constant layers with a jump at every base: some 66,000 rays reflect at each of
    // 23 interfaces, more points than the buffers hold.
    auto state = std::make_unique<run_state>();
    layer_model& m = state->model;
    m.nl = 24;
    for (int i = 1; i <= 24; ++i) {
        const float v = i % 2 == 1 ? 0.1f : 0.15f;
        set_layer(m, i, v, v, 0.1f);
    }
    m.vt[25] = -1.0f;
    state->session.current_layer = 24;
    recording_canvas plot;
    ::testing::internal::CaptureStdout();
    refresh_step(*state, plot);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " curves cut at 960000 points; deeper branches may be incomplete\n");
    EXPECT_EQ(state->rays.npts, max_ray_points);
}

}  // namespace
}  // namespace raykite
