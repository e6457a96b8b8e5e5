// A synthetic refraction line over a gently dipping refractor, timed by a route of its own
// (straight legs and Snell's law at planar interfaces, no code of the analysis), with seeded
// noise: the gathers' own models fitted with a smoothness term show the dip in the section;
// the shared model recovers the velocities with a delay per shot on the refracted arrivals
// (and per receiver); on a flat line with a static per shot, the shared model with time
// terms recovers the velocities and the statics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "survey/joint_fit.h"
#include "survey/survey_exports.h"
#include "survey/survey_projects.h"
#include "survey/survey_section.h"
#include "tests/common/scratch_directory.h"

namespace raykite {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// A layer of v1 over a half-space of v2; the interface at depth h0 + x tan(dip), x in km.
struct dipping_truth {
    double v1 = 1.5, v2 = 4.5;
    double h0 = 0.30;
    double dip_deg = 0.5;

    double depth_at(double x) const { return h0 + x * std::tan(dip_deg * M_PI / 180.0); }

    // The first arrival from a source at (xs, 0) to a receiver at (xr, 0): the direct wave or
    // the head wave along the interface, its legs at the critical angle to the interface's
    // normal (the normal leans by the dip, so the legs leave at theta_c -+ dip from the
    // vertical down-dip and come up at theta_c +- dip).
    double first_arrival(double xs, double xr) const {
        const double direct = std::fabs(xr - xs) / v1;
        const double d = xr > xs ? 1.0 : -1.0;
        const double a = dip_deg * M_PI / 180.0, m = std::tan(a);
        const double theta = std::asin(v1 / v2);
        const double down = theta - d * a, up = theta + d * a;
        // Down from the source along angle `down` (towards d) to the interface z = h0 + m x.
        const double s_down = (h0 + m * xs) / (std::cos(down) - m * d * std::sin(down));
        const double bx = xs + d * s_down * std::sin(down), bz = s_down * std::cos(down);
        // Back from the receiver along angle `up` (towards -d) to the interface.
        const double s_up = (h0 + m * xr) / (std::cos(up) + m * d * std::sin(up));
        const double ex = xr - d * s_up * std::sin(up), ez = s_up * std::cos(up);
        if ((ex - bx) * d <= 0.0) return direct;
        const double along = std::hypot(ex - bx, ez - bz);
        return std::min(direct, (s_down + s_up) / v1 + along / v2);
    }
};

TEST(DippingRoute, FlatInterfaceGivesTheTextbookHeadWave) {
    dipping_truth flat;
    flat.dip_deg = 0.0;
    const double theta = std::asin(flat.v1 / flat.v2);
    for (const double x : {1.0, 3.0, 7.5}) {
        const double head = x / flat.v2 + 2.0 * flat.h0 * std::cos(theta) / flat.v1;
        EXPECT_NEAR(flat.first_arrival(2.0, 2.0 + x), std::min(head, x / flat.v1), 1e-12);
        EXPECT_NEAR(flat.first_arrival(2.0 + x, 2.0), std::min(head, x / flat.v1), 1e-12);
    }
}

TEST(DippingRoute, ReciprocalAndDipFormula) {
    // Reciprocity, and the classic dipping-layer time from the perpendicular depth h under
    // the shot: t = x sin(theta + a) / v1 + 2 h cos(theta) / v1 shooting down-dip.
    const dipping_truth truth;
    const double a = truth.dip_deg * M_PI / 180.0, theta = std::asin(truth.v1 / truth.v2);
    for (const double xs : {0.0, 4.0}) {
        for (const double x : {4.0, 7.0}) {
            EXPECT_NEAR(truth.first_arrival(xs, xs + x), truth.first_arrival(xs + x, xs), 1e-12);
            const double h = truth.depth_at(xs) * std::cos(a);
            const double down_dip = x * std::sin(theta + a) / truth.v1 + 2.0 * h * std::cos(theta) / truth.v1;
            EXPECT_NEAR(truth.first_arrival(xs, xs + x), down_dip, 1e-12);
        }
    }
}

struct line_survey {
    std::vector<survey_gather> gathers;
    std::vector<double> shot_x;
};

// Eight shots 2 km apart, each with a split spread: receivers every 50 m to 8 km on both
// sides (the line of receivers runs from -8 to 22 km).
line_survey make_line(const dipping_truth& truth, const layer_model& start, double noise_s,
                      unsigned seed, std::vector<double> delays_s = {}) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, noise_s);
    line_survey line;
    for (int s = 0; s < 8; ++s) {
        const double xs = 2.0 * s;
        survey_gather g;
        g.name = "shot-" + std::to_string(s + 1);
        g.position_km = xs;
        g.model = start;
        for (int r = -160; r <= 160; ++r) {
            if (r == 0) continue;
            const double xr = xs + 0.05 * r;
            const double delay = delays_s.empty() ? 0.0 : delays_s[s];
            g.picks.push_back({std::fabs(xr - xs), truth.first_arrival(xs, xr) + delay + noise(random),
                               noise_s, 1});
            g.receivers.push_back(40 * s + r + 160);  // receivers every 50 m from -8 km
        }
        line.gathers.push_back(g);
        line.shot_x.push_back(xs);
    }
    return line;
}

layer_model two_layers(float v1, float h, float v2) {
    layer_model m;
    m.nl = 2;
    m.vt[1] = m.vb[1] = v1;
    m.dz[1] = h;
    m.vt[2] = m.vb[2] = v2;
    m.dz[2] = 10.0f;
    m.rhot[1] = m.rhob[1] = m.rhot[2] = m.rhob[2] = 2.0f;
    m.vt[3] = -1.0f;
    return m;
}

// One model for every gather, both layers' values fitted.
joint_request shared_two_layers() {
    joint_request request;
    request.kind = joint_kind::shared;
    request.parameters.layers = {1, 2};
    return request;
}

// The shared model's v1 and v2 within 2.5 standard errors of the truth's, the errors within
// 2 % of the values.
void expect_velocities_of(const dipping_truth& truth, const joint_report& report) {
    ASSERT_EQ(report.shared.size(), 4u);
    const double truths[] = {truth.v1, 0.0, truth.v2};
    for (const int k : {0, 2}) {
        const fit_parameter_change& c = report.shared[k];
        EXPECT_LT(std::fabs(c.end - truths[k]), 2.5 * c.scaled_standard_error)
            << "layer " << c.layer << ": " << c.end << " +- " << c.scaled_standard_error
            << " against " << truths[k];
        EXPECT_LT(c.scaled_standard_error, 0.02 * truths[k]);
    }
}

misfit_options first_arrivals() {
    misfit_options o;
    o.first_arrivals = true;
    return o;
}

TEST(DippingLine, SharedModelWithDelayTimesRecoversTheVelocities) {
    // A shared 1-D model cannot hold the dip; the delay times of the shots and receivers
    // take up the refractor's depth under each, and the velocities come back.
    const dipping_truth truth;
    const line_survey line = make_line(truth, two_layers(1.65f, 0.25f, 4.1f), 0.005, 2026);
    joint_request request;
    request.kind = joint_kind::shared;
    request.delay_times = true;
    request.time_term_prior_s = 1.0;  // the delays change by 80 ms along the line
    request.parameters.layers = {1, 2};
    const joint_report report = fit_jointly(line.gathers, first_arrivals(), request);
    expect_velocities_of(truth, report);
    EXPECT_LT(report.chi2_after / static_cast<double>(report.matched_after), 1.5);
    // The delays grow down the dip: a receiver at 13 km lies deeper than one at 1 km.
    ASSERT_EQ(report.receiver_delays_s.size(), 601u);
    EXPECT_GT(report.receiver_delays_s[(13 + 8) * 20], report.receiver_delays_s[(1 + 8) * 20]);
}

TEST(DippingLine, ShotDelaysRecoverTheVelocitiesWhereStaticsCannot) {
    // A static per gather shifts the direct wave with the head wave; the dip moves only the
    // head wave (the refractor deepens under the later shots), so the direct picks pull the
    // statics back and the shared model's crossover falls where neither side of a shot has
    // it: v2 comes out slow, well beyond its errors, and chi2 per pick tells of it. A delay
    // per gather on every arrival but the direct wave takes the refractor's depth under each
    // shot, and the velocities come back.
    const dipping_truth truth;
    const line_survey line = make_line(truth, two_layers(1.65f, 0.25f, 4.1f), 0.005, 2026);
    joint_request request = shared_two_layers();
    request.time_terms = true;
    const joint_report statics = fit_jointly(line.gathers, first_arrivals(), request);
    EXPECT_GT(truth.v2 - statics.shared[2].end, 2.5 * statics.shared[2].scaled_standard_error);
    EXPECT_GT(statics.chi2_after / static_cast<double>(statics.matched_after), 10.0);

    request.time_terms = false;
    request.shot_delays = true;
    const joint_report report = fit_jointly(line.gathers, first_arrivals(), request);
    expect_velocities_of(truth, report);
    // The model's thickness and the delays' mean trade one for one in every refracted time
    // (the damping of the delays holds them only loosely): together they give the intercept
    // of the refractor's mean depth, 2 h cos(theta_c) / v1; and the delays grow down the dip
    // by both ends of the rays, 2 dh cos(theta_c) / v1 from the first shot to the last.
    const double cos_c = std::cos(std::asin(truth.v1 / truth.v2));
    double mean_delay_s = 0.0;
    for (const joint_gather_result& g : report.gathers) mean_delay_s += g.time_term_s / 8.0;
    EXPECT_NEAR(2.0 * report.shared[1].end * cos_c / report.shared[0].end + mean_delay_s,
                2.0 * truth.depth_at(7.0) * cos_c / truth.v1, 0.002);
    const double rise_s = 2.0 * (truth.depth_at(14.0) - truth.depth_at(0.0)) * cos_c / truth.v1;
    EXPECT_NEAR(report.gathers.back().time_term_s - report.gathers.front().time_term_s, rise_s, 0.005);
    for (std::size_t g = 1; g < report.gathers.size(); ++g)
        EXPECT_GT(report.gathers[g].time_term_s, report.gathers[g - 1].time_term_s) << report.gathers[g].name;
    EXPECT_LT(report.chi2_after, statics.chi2_after);
}

TEST(DippingLine, GatherTimeTermsTakeUpEachGathersStatic) {
    // A flat line whose shots each fired late by a delay of their own (a trigger static):
    // the gather time terms recover the delays, the shared model the velocities.
    dipping_truth flat;
    flat.dip_deg = 0.0;
    const std::vector<double> delays = {0.012, -0.008, 0.020, 0.0, -0.015, 0.007, 0.011, -0.004};
    const line_survey line = make_line(flat, two_layers(1.65f, 0.25f, 4.1f), 0.005, 11, delays);
    joint_request request;
    request.kind = joint_kind::shared;
    request.time_terms = true;
    request.parameters.layers = {1, 2};
    const joint_report report = fit_jointly(line.gathers, first_arrivals(), request);
    for (std::size_t g = 0; g < delays.size(); ++g) {
        const joint_gather_result& r = report.gathers[g];
        EXPECT_LT(std::fabs(r.time_term_s - delays[g]), 2.5 * r.time_term_standard_error_s + 1e-4)
            << r.name << ": " << r.time_term_s << " +- " << r.time_term_standard_error_s;
    }
    EXPECT_LT(std::fabs(report.shared[0].end - flat.v1), 2.5 * report.shared[0].scaled_standard_error);
    EXPECT_LT(std::fabs(report.shared[2].end - flat.v2), 2.5 * report.shared[2].scaled_standard_error);
    for (const fit_parameter_change& c : report.shared) EXPECT_FALSE(c.at_bound) << c.layer;
    EXPECT_LT(report.chi2_after / static_cast<double>(report.matched_after), 1.5);
    // Without time terms the same picks leave the statics in the residuals.
    request.time_terms = false;
    const joint_report plain = fit_jointly(line.gathers, first_arrivals(), request);
    EXPECT_GT(plain.chi2_after, 3.0 * report.chi2_after);
}

TEST(DippingLine, NeighbouringModelsShowTheDipInTheSection) {
    const dipping_truth truth;
    const line_survey line = make_line(truth, two_layers(1.65f, 0.25f, 4.1f), 0.005, 7);
    joint_request request;
    request.kind = joint_kind::neighbours;
    request.smoothness = 1.0;
    request.parameters.layers = {1, 2};
    const joint_report report = fit_jointly(line.gathers, first_arrivals(), request);
    ASSERT_EQ(report.gathers.size(), 8u);

    std::vector<section_column> columns;
    for (std::size_t g = 0; g < report.gathers.size(); ++g) {
        columns.push_back({report.gathers[g].name, line.shot_x[g], report.gathers[g].model});
    }
    // Under each shot the interface lies where the truth has it (the 1-D fit sees the
    // perpendicular depth, within a few metres of the vertical one at this dip).
    for (std::size_t g = 0; g < columns.size(); ++g) {
        const double fitted = interface_depth(columns, 1, line.shot_x[g]);
        EXPECT_NEAR(fitted, truth.depth_at(line.shot_x[g]), 0.015) << columns[g].name;
    }
    // Between the shots the section follows the dip, and the velocity changes across it.
    const double deepening = interface_depth(columns, 1, 13.0) - interface_depth(columns, 1, 1.0);
    EXPECT_NEAR(deepening, truth.depth_at(13.0) - truth.depth_at(1.0), 0.02);
    EXPECT_GT(deepening, 0.07);
    const double z_between = 0.5 * (truth.depth_at(1.0) + truth.depth_at(13.0));
    EXPECT_NEAR(section_velocity(columns, 1.0, z_between), truth.v2, 0.15);   // below it at 1 km
    EXPECT_NEAR(section_velocity(columns, 13.0, z_between), truth.v1, 0.15);  // above it at 13
}

TEST(DippingLine, StopFlagKeepsTheStartWhenSetAtOnce) {
    const dipping_truth truth;
    const line_survey line = make_line(truth, two_layers(1.65f, 0.25f, 4.1f), 0.005, 3);
    joint_request request = shared_two_layers();
    std::atomic<bool> stop{true};
    joint_control control;
    control.stop = &stop;
    const joint_report report = fit_jointly(line.gathers, first_arrivals(), request, control);
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.chi2_after, report.chi2_before);
    EXPECT_EQ(report.gathers[0].model.vt[2], 4.1f);
}

TEST(DippingLine, StopAfterSomeStepsKeepsTheBestSoFar) {
    const dipping_truth truth;
    const line_survey line = make_line(truth, two_layers(1.65f, 0.25f, 4.1f), 0.005, 3);
    joint_request request;
    request.kind = joint_kind::shared;
    request.time_terms = true;
    request.parameters.layers = {1, 2};
    std::atomic<bool> stop{false};
    joint_control control;
    control.stop = &stop;
    double seen = 0.0;
    control.progress = [&](const joint_progress& p) {
        seen = p.objective;
        if (p.iteration == 2) stop = true;
    };
    const joint_report report = fit_jointly(line.gathers, first_arrivals(), request, control);
    EXPECT_TRUE(report.stopped);
    EXPECT_LT(report.objective_after, report.objective_before);
    EXPECT_GT(seen, 0.0);
    // The kept models are those of the last step reported, re-matched.
    EXPECT_NE(report.gathers[0].model.vt[2], 4.1f);
}

}  // namespace
}  // namespace raykite
