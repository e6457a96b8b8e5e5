#include "model/rho_of_speed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace raykite {
namespace {

struct density_case {
    int iop;
    float vp;        // km/s
    float expected;  // g/cc
};

// Published values of the three relations; a few float roundings apart from the exact
// decimals, so compared within a few units in the last place.
TEST(RhoOfSpeed, RelationsAndSegmentBounds) {
    const density_case cases[] = {
        {1, 16.0f, 3.48f},  // 1.74 * 16^0.25
        {1, 1.0f, 1.74f},   //
        {2, 6.0f, 2.84f},   // 0.165 * 6 + 1.85
        {2, 0.0f, 1.85f},   //
        {3, 1.5f, 1.55f},   // segment 1
        {3, 1.7f, 1.75f},   // on a bound: segment 2
        {3, 2.0f, 1.9f},    //
        {3, 2.2f, 2.0f},    // segment 3
        {3, 3.2f, 2.25f},   // segment 4
        {3, 4.7f, 2.5f},    //
        {3, 6.2f, 2.75f},   // segment 5
        {3, 7.2f, 3.0f},    // segment 6
        {3, 7.9f, 3.25f},   //
        {3, 8.6f, 3.5f},    // segment 7
        {3, 11.2f, 4.5f},   //
    };
    for (const density_case& c : cases) {
        float density = -7.0f;
        rho_of_speed(c.vp, density, c.iop);
        EXPECT_NEAR(density, c.expected, 4 * std::numeric_limits<float>::epsilon() * c.expected)
            << "iop " << c.iop << ", vp " << c.vp;
    }
}

// The order of operations is part of the relation: each result is the float expression
// written out, bit for bit.
TEST(RhoOfSpeed, SinglePrecisionInTheStatedOrder) {
    float density = 0.0f;
    rho_of_speed(5.3f, density, 3);
    EXPECT_EQ(density, (5.3f - 3.2f) / 6.0f + 2.25f);
    rho_of_speed(8.0f, density, 3);
    EXPECT_EQ(density, (8.0f - 7.2f) / 2.8f + 3.0f);
    rho_of_speed(9.7f, density, 3);
    EXPECT_EQ(density, (9.7f - 8.6f) / 2.6f + 3.5f);
    rho_of_speed(5.3f, density, 1);
    EXPECT_EQ(density, std::pow(5.3f, 0.25f) * 1.74f);
    rho_of_speed(5.3f, density, 2);
    EXPECT_EQ(density, 0.165f * 5.3f + 1.85f);
}

// A velocity on a segment bound belongs to the segment above, which starts there at its
// density exactly. At 8.6 km/s the segment below ends one unit in the last place higher
// (3.5000002), so only the segment above gives 3.5.
TEST(RhoOfSpeed, BoundsBelongToTheSegmentAbove) {
    const density_case bounds[] = {
        {3, 1.7f, 1.75f}, {3, 2.2f, 2.0f}, {3, 3.2f, 2.25f},
        {3, 6.2f, 2.75f}, {3, 7.2f, 3.0f}, {3, 8.6f, 3.5f},
    };
    for (const density_case& c : bounds) {
        float density = -7.0f;
        rho_of_speed(c.vp, density, c.iop);
        EXPECT_EQ(density, c.expected) << "vp " << c.vp;
    }
}

TEST(RhoOfSpeed, OtherRelationsAndNonNumbersLeaveTheDensity) {
    for (const int iop : {0, 4, -1}) {
        float density = 2.345f;
        rho_of_speed(6.0f, density, iop);
        EXPECT_EQ(density, 2.345f) << "iop " << iop;
    }
    float density = 2.345f;
    rho_of_speed(std::numeric_limits<float>::quiet_NaN(), density, 3);
    EXPECT_EQ(density, 2.345f);
    rho_of_speed(-1.0f, density, 1);
    EXPECT_TRUE(std::isnan(density));
}

}  // namespace
}  // namespace raykite
