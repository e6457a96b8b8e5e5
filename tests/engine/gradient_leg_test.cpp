// One ray leg against the closed forms evaluated in double precision.
#include "engine/gradient_leg.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace raykite {
namespace {

constexpr float eps = std::numeric_limits<float>::epsilon();
constexpr float sentinel_t = -123.25f;
constexpr float sentinel_x = 987.5f;

// Two-way time and distance in double from the textbook forms: constant layer by the straight
// ray, gradient layer by the circular ray with G = (vb - vt)/dz, turning where v = 1/p.
struct leg {
    double t;
    double x;
};

leg reference_leg(double p, double vt, double vb, double dz) {
    const double ct = std::sqrt(1.0 - vt * p * vt * p);
    if (vt == vb) {
        return {2.0 * dz / (vt * ct), 2.0 * dz * vt * p / ct};
    }
    const double gradient = (vb - vt) / dz;  // 1/s
    if (p * vb >= 1.0) {                     // turns: the bottom cosine is 0
        return {2.0 / gradient * std::log((1.0 + ct) / (vt * p)), 2.0 * ct / (p * gradient)};
    }
    const double cb = std::sqrt(1.0 - vb * p * vb * p);
    const double t = 2.0 / gradient * std::log(vb / vt * (1.0 + ct) / (1.0 + cb));
    const double x = p == 0.0 ? 0.0 : 2.0 * (ct - cb) / (p * gradient);
    return {t, x};
}

struct leg_row {
    const char* name;
    float p, vt, vb, dz;
    int leg_case;
    double t_listed, x_listed;  // values quoted to five decimals; NAN when none is quoted
};

const float one_third = 1.0f / 3.0f;

const std::vector<leg_row> leg_rows = {
    {"grazing_top_does_not_enter", 0.5f, 2.0f, 3.0f, 1.0f, leg_not_entered, NAN, NAN},
    {"beyond_top_does_not_enter", 0.6f, 2.0f, 2.0f, 1.0f, leg_not_entered, NAN, NAN},
    {"negative_p_does_not_enter", -0.1f, 2.0f, 3.0f, 1.0f, leg_not_entered, NAN, NAN},
    {"decreasing_turning_range_does_not_enter", 0.4f, 3.0f, 2.0f, 1.0f, leg_not_entered, NAN, NAN},
    {"p_equal_to_float_of_one_over_vb_turns", one_third, 2.0f, 3.0f, 1.0f, leg_turned, NAN, NAN},
    {"p_just_below_one_over_vb_crosses", std::nextafter(one_third, 0.0f), 2.0f, 3.0f, 1.0f,
     leg_crossed_gradient, NAN, NAN},
    {"vertical_constant", 0.0f, 2.0f, 2.0f, 3.0f, leg_crossed_constant, 3.0, 0.0},
    {"oblique_constant", 0.3f, 2.0f, 2.0f, 1.0f, leg_crossed_constant, 1.25, 1.5},
    {"vertical_gradient", 0.0f, 2.0f, 3.0f, 1.0f, leg_crossed_gradient, 0.81093, 0.0},
    {"increasing_turning", 0.4f, 2.0f, 3.0f, 1.0f, leg_turned, 1.38629, 3.0},
    {"increasing_crossing", 0.25f, 2.0f, 3.0f, 1.0f, leg_crossed_gradient, 1.04319, 1.63670},
    {"decreasing_crossing", 0.2f, 3.0f, 2.0f, 1.0f, leg_crossed_gradient, 0.93637, 1.16515},
};

class GradientLeg : public ::testing::TestWithParam<leg_row> {};

TEST_P(GradientLeg, MatchesClosedForm) {
    const leg_row& row = GetParam();
    float t = sentinel_t;
    float x = sentinel_x;
    int leg_case = -1;
    gradient_leg(row.p, row.vt, row.vb, row.dz, t, x, leg_case);
    ASSERT_EQ(leg_case, row.leg_case);

    if (row.leg_case == leg_not_entered) {
        // Untouched to the bit, so a caller's values survive.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(t), std::bit_cast<std::uint32_t>(sentinel_t));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(sentinel_x));
        return;
    }
    if (row.p == 0.0f) {
        EXPECT_EQ(x, 0.0f) << "a vertical ray has no horizontal distance";
    }
    // About ten single-precision roundings, none amplified far from grazing incidence: a
    // relative error of 8 epsilons bounds them with room to spare.
    const leg expected = reference_leg(row.p, row.vt, row.vb, row.dz);
    EXPECT_NEAR(t, expected.t, 8.0 * eps * expected.t);
    EXPECT_NEAR(x, expected.x, 8.0 * eps * expected.x);
    EXPECT_GT(t, 0.0f);
    EXPECT_GE(x, 0.0f);
    if (!std::isnan(row.t_listed)) {
        EXPECT_NEAR(t, row.t_listed, 5e-6) << "five-decimal value";
        EXPECT_NEAR(x, row.x_listed, 5e-6) << "five-decimal value";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GradientLeg, ::testing::ValuesIn(leg_rows),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace raykite
