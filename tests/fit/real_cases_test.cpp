// Fits on the shared real data: the first arrivals of shot point 1 of the shallow hammer line
// (three layers, metres) and first arrivals of the South Iceland Lowland model with its layer
// 7 moved off (picks through the slab stack, 20 ms noise). Both converge, and the misfit per
// branch before and after is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/reference_models.h"
#include "fit/fit_layers.h"
#include "fit/fit_report_text.h"
#include "tests/fit/support/slab_stack.h"

namespace raykite {
namespace {

const std::string shallow = RAYKITE_SHARED_DATA "/shallow_seg2";

// Station number -> x in metres from a .geo file (number, x, y, z).
std::map<int, double> positions(const std::string& path) {
    std::map<int, double> x;
    std::ifstream in(path);
    int number = 0;
    double position = 0.0;
    double y = 0.0;
    double z = 0.0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (fields >> number >> position >> y >> z) x[number] = position;
    }
    return x;
}

// The hand picks of one shot point: offset km (signed, receiver - shot, or its distance),
// time s, uncertainty the half-width of the pick's plausible interval.
std::vector<table_pick> shallow_picks(int shot_point, bool signed_offsets = false) {
    const std::map<int, double> shots = positions(shallow + "/shots.geo");
    const std::map<int, double> receivers = positions(shallow + "/receivers.geo");
    std::ifstream in(shallow + "/picks_sp1_2_3_15.dat");
    std::vector<table_pick> picks;
    int sp = 0;
    int receiver = 0;
    double t = 0.0;
    double earliest = 0.0;
    double latest = 0.0;
    while (in >> sp >> receiver >> t >> earliest >> latest) {
        if (sp != shot_point) continue;
        const double offset_m = receivers.at(receiver) - shots.at(sp);
        if (offset_m == 0.0) continue;  // the receiver on the shot
        picks.push_back({(signed_offsets ? offset_m : std::fabs(offset_m)) / 1000.0, t, 0.5 * (latest - earliest), 1});
    }
    return picks;
}

// The report with the misfit per branch before and after.
void print_before_after(const char* name, const fit_report& r) {
    std::printf("%s\n%s", name, fit_report_table(r).c_str());
}

TEST(RealCases, ShallowLineShotPointOneThreeLayers) {
    if (!std::filesystem::exists(shallow + "/picks_sp1_2_3_15.dat"))
        GTEST_SKIP() << "the shared data are absent: " << shallow;
    const std::vector<table_pick> picks = shallow_picks(1);
    ASSERT_EQ(picks.size(), 59u);
    const layer_model start = reference_models::model_of(
        {{1.0f, 1.1f, 0.0025f}, {1.5f, 1.6f, 0.009f}, {4.0f, 4.2f, 0.030f}});
    misfit_options options;
    options.first_arrivals = true;
    fit_request request;
    request.all_layers = true;
    const fit_report r = fit_layers(start, {}, picks, options, request);
    print_before_after("shallow line, shot point 1, first arrivals", r);
    EXPECT_NE(r.stop_reason.find("converged"), std::string::npos) << r.stop_reason;
    EXPECT_EQ(r.after.matched, picks.size());
    EXPECT_LT(r.chi2_after, 0.1 * r.chi2_before);
    // The slow top the picks show: about 0.15-0.2 km/s over the first metres.
    EXPECT_LT(r.model.vt[1], 0.3f);
    // The refractor's thickness is below every ray: named, and left where it was.
    EXPECT_NE(r.stop_reason.find("layer 3 dz"), std::string::npos) << r.stop_reason;
    EXPECT_EQ(r.model.dz[3], start.dz[3]);
    // Every value stays inside its bounds, a thickness never below 0.
    for (const fit_parameter_change& p : r.parameters) {
        EXPECT_GE(p.end, p.lower - 1e-6) << p.layer;
        EXPECT_LE(p.end, p.upper + 1e-6) << p.layer;
    }
    // The start's velocities grow with depth, and so do the fit's, also where a restart held
    // a value no pick saw (layer 3's vb) while another of the layer moved.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_GE(r.model.vb[i], r.model.vt[i]) << "layer " << i;
        if (i < 3) {
            EXPECT_GE(r.model.vt[i + 1], r.model.vb[i]) << "layer " << i;
        }
    }
}

// Shot point 15 lies mid-line: half its picks are on the other side of the shot. They are
// matched and fitted at their distance, so the fit of the signed picks is the fit of their
// distances, and every residual keeps the pick's signed offset.
TEST(RealCases, ShallowLineShotPointFifteenBothSidesFitAtTheirDistance) {
    if (!std::filesystem::exists(shallow + "/picks_sp1_2_3_15.dat"))
        GTEST_SKIP() << "the shared data are absent: " << shallow;
    const std::vector<table_pick> both = shallow_picks(15, true);
    const std::vector<table_pick> distances = shallow_picks(15);
    ASSERT_EQ(both.size(), 59u);
    const auto left = std::count_if(both.begin(), both.end(),
                                    [](const table_pick& p) { return p.x_km < 0.0; });
    EXPECT_EQ(left, 28);
    const layer_model start = reference_models::model_of(
        {{1.0f, 1.1f, 0.0025f}, {1.5f, 1.6f, 0.009f}, {4.0f, 4.2f, 0.030f}});
    misfit_options options;
    options.first_arrivals = true;
    fit_request request;
    request.all_layers = true;
    const fit_report signed_fit = fit_layers(start, {}, both, options, request);
    const fit_report distance_fit = fit_layers(start, {}, distances, options, request);
    print_before_after("shallow line, shot point 15 (both sides), first arrivals", signed_fit);
    for (const fit_report* r : {&signed_fit, &distance_fit}) {
        EXPECT_EQ(r->before.matched, both.size());
        // The farthest picks (27-31 m) stay on the refractor's branch: the last layer does
        // not thin until its turning rays fall short of them.
        EXPECT_EQ(r->after.matched, both.size());
        EXPECT_LT(r->chi2_after, 0.1 * r->chi2_before);
    }
    EXPECT_EQ(signed_fit.chi2_after, distance_fit.chi2_after);
    EXPECT_EQ(signed_fit.after.matched, distance_fit.after.matched);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(signed_fit.model.vt[i], distance_fit.model.vt[i]) << i;
        EXPECT_EQ(signed_fit.model.dz[i], distance_fit.model.dz[i]) << i;
    }
    ASSERT_EQ(signed_fit.after.residuals.size(), both.size());
    for (std::size_t k = 0; k < both.size(); ++k) {
        EXPECT_EQ(signed_fit.after.residuals[k].pick.x_km, both[k].x_km) << k;
        EXPECT_EQ(signed_fit.after.residuals[k].residual_s,
                  distance_fit.after.residuals[k].residual_s) << both[k].x_km;
    }
}

TEST(RealCases, SilFirstArrivalsWithLayerSevenMovedOff) {
    // The SIL P model of the shared data as layers; picks to 250 km through the slab stack.
    const layer_model truth = reference_models::model_of(
        {{3.53f, 4.47f, 1.0f}, {4.47f, 5.16f, 1.0f}, {5.16f, 5.60f, 1.0f}, {5.60f, 5.96f, 1.0f},
         {5.96f, 6.50f, 2.0f}, {6.50f, 6.73f, 3.0f}, {6.73f, 7.20f, 11.0f}, {7.20f, 7.40f, 12.0f},
         {7.40f, 8.00f, 58.0f}});
    const testing::slab_stack route(truth, 2000);
    std::mt19937 random(2000);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<table_pick> picks;
    for (int k = 1; k <= 2000; ++k) {
        const double x = 250.0 * k / 2000.0;
        picks.push_back({x, route.first_arrival(x) + noise(random), 0.02, 1});
    }
    layer_model start = truth;
    start.vt[7] = 6.8f;
    start.vb[7] = 7.1f;
    start.dz[7] = 10.5f;
    misfit_options options;
    options.first_arrivals = true;
    fit_request request;
    request.layers = {7};
    const fit_report r = fit_layers(start, {}, picks, options, request);
    print_before_after("SIL first arrivals, layer 7 from (6.8, 7.1, 10.5)", r);
    EXPECT_NE(r.stop_reason.find("converged"), std::string::npos) << r.stop_reason;
    EXPECT_LT(r.chi2_after, 0.5 * r.chi2_before);
    EXPECT_LT(r.after.overall.chi2_per_pick, 1.5);
    for (const fit_parameter_change& p : r.parameters) {
        const double true_value = p.kind == fit_parameter_kind::vt   ? 6.73
                                  : p.kind == fit_parameter_kind::vb ? 7.20
                                                                     : 11.0;
        EXPECT_LE(std::fabs(p.end - true_value), 2.5 * p.standard_error + 1e-6)
            << parameter_name(p.kind) << " " << p.end << " se " << p.standard_error;
    }
}

}  // namespace
}  // namespace raykite
