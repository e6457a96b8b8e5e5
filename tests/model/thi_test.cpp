#include "model/thi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace raykite {
namespace {

// The vertical two-way time of a layer, written out independently in double precision.
double two_way_time(double dz, double vt, double vb) {
    return vt == vb ? 2.0 * dz / vt : std::log(vb / vt) * 2.0 * dz / (vb - vt);
}

TEST(Thi, ClosedForms) {
    struct row {
        float interval, vt, vb, expected;
    };
    const std::vector<row>
        rows =
            {
                {1.0f, 2.0f, 2.0f, 1.0f},
                {0.693147f, 2.0f, 4.0f, 1.0f},
                {4.0f, 1.5f, 1.5f, 3.0f},
                {1.386294f, 2.0f, 4.0f, 2.0f},
                {0.693147f, 4.0f, 2.0f, 1.0f},  // velocity falling with depth
                {0.0f, 2.0f, 3.0f, 0.0f},
                {-0.5f, 2.0f, 2.0f, -0.5f},  // nothing checks that times increase
            };
    for (const row& r : rows) {
        float dz = -99.0f;
        thi(r.interval, r.vt, r.vb, dz);
        EXPECT_NEAR(dz, r.expected, 4e-6f * std::fabs(r.expected) + 1e-7f)
            << r.interval << " " << r.vt << " " << r.vb;
    }
}

// Each direction costs four roundings, so the time of the returned thickness lies within a
// few float epsilons of the interval.
TEST(Thi, InvertsTheTwoWayTime) {
    const float velocities[] = {1.45f, 1.5f, 1.5000001f, 2.0f, 3.3f, 4.0f, 6.1f, 8.2f};
    const float intervals[] = {0.001f, 0.1f, 0.693147f, 1.0f, 2.5f, 7.0f};
    constexpr double tolerance = 4.0 * std::numeric_limits<float>::epsilon();
    for (const float vt : velocities) {
        for (const float vb : velocities) {
            for (const float interval : intervals) {
                float dz = 0.0f;
                thi(interval, vt, vb, dz);
                // The same time as the listing forms it, in single precision.
                const float listed =
                    vt == vb ? (dz + dz) / vt : std::log(vb / vt) * (dz + dz) / (vb - vt);
                EXPECT_NEAR(listed, interval, tolerance * interval) << vt << " " << vb;
                // Against exact arithmetic the rounding of vb/vt (half an epsilon) weighs
                // 1/|ln(vb/vt)| times in the logarithm, and so in the thickness.
                const double weight =
                    vt == vb ? 1.0 : 1.0 + 1.0 / std::fabs(std::log(double(vb) / vt));
                EXPECT_NEAR(two_way_time(dz, vt, vb), interval, tolerance * weight * interval)
                    << vt << " " << vb;
            }
        }
    }
}

TEST(Thi, NoThicknessForZeroOrOppositeVelocities) {
    struct row {
        float vt, vb;
        const char* shown;
    };
    const std::vector<row> rows = {
        {0.0f, 2.0f, " thi, thickness could not be derived from vt 0. and vb 2., set to 0\n"},
        {2.0f, 0.0f, " thi, thickness could not be derived from vt 2. and vb 0., set to 0\n"},
        {0.0f, 0.0f, " thi, thickness could not be derived from vt 0. and vb 0., set to 0\n"},
        {-1.5f, 2.0f, " thi, thickness could not be derived from vt -1.5 and vb 2., set to 0\n"},
        {2.0f, -3.0f, " thi, thickness could not be derived from vt 2. and vb -3., set to 0\n"},
    };
    for (const row& r : rows) {
        float dz = 5.0f;
        ::testing::internal::CaptureStdout();
        thi(1.0f, r.vt, r.vb, dz);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.shown);
        EXPECT_EQ(dz, 0.0f);
    }
}

TEST(Thi, ValidLayersPrintNothing) {
    float dz = 0.0f;
    ::testing::internal::CaptureStdout();
    thi(1.0f, 2.0f, 4.0f, dz);
    thi(1.0f, 3.0f, 3.0f, dz);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace raykite
