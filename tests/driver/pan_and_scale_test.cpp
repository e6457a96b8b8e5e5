// Pan and zoom steps of the plot window. Expected windows are the single-precision results of
// the steps, worked out separately with every operation rounded to float (hex literals
// where the decimal value is not a float).
#include "driver/pan_and_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace raykite {
namespace {

struct window {
    float xmin, xmax, tmin, tmax;
};

struct pan_row {
    const char* name;
    window start;
    std::vector<std::int16_t> codes;
    window expected;
};

constexpr window standard{0.0f, 10.0f, 0.0f, 5.0f};

const std::vector<pan_row> pan_rows = {
    {"zoom_in_keeps_left_edge", standard, {85}, {0.0f, 8.0f, 0.5f, 4.5f}},
    {"zoom_in_then_out_shifts_left", standard, {85, 86}, {-1.0f, 9.0f, 0.0f, 5.0f}},
    {"zoom_out", standard, {86}, {-1.25f, 11.25f, -0.625f, 5.625f}},
    {"later_times", standard, {81}, {0.0f, 10.0f, 0.5f, 5.5f}},
    {"earlier_times", standard, {83}, {0.0f, 10.0f, -0.5f, 4.5f}},
    {"smaller_offsets", standard, {82}, {-1.0f, 9.0f, 0.0f, 5.0f}},
    {"larger_offsets", standard, {84}, {1.0f, 11.0f, 0.0f, 5.0f}},
    {"codes_without_action", standard, {80, 87, 88, 89, 0, 90, -81, 32767}, standard},
    // Each zoom-in multiplies the width by 4/5 (8, 6.4, 5.12, 4.096, 3.2768) up to the
    // rounding of each step.
    {"five_zoom_ins",
     standard,
     {85, 85, 85, 85, 85},
     {0.0f, 0x1.a36e2cp+1f, 0x1.ae48eap+0f, 0x1.a8db8cp+1f}},
    // A tenth by division: 13/10 rounds to 0x1.4ccccc, 13 * 0.1f to 0x1.4cccce.
    {"tenth_is_a_division",
     {0.0f, 13.0f, 0.0f, 5.0f},
     {84},
     {0x1.4cccccp+0f, 0x1.c9999ap+3f, 0.0f, 5.0f}},
    {"reversed_window_negative_span",
     {10.0f, 0.0f, 5.0f, 0.0f},
     {84, 81},
     {9.0f, -1.0f, 4.5f, -0.5f}},
};

class PanAndScale : public ::testing::TestWithParam<pan_row> {};

TEST_P(PanAndScale, MovesWindowExactly) {
    const pan_row& row = GetParam();
    window w = row.start;
    for (const std::int16_t code : row.codes) {
        pan_and_scale(w.xmin, w.xmax, w.tmin, w.tmax, code);
    }
    EXPECT_EQ(w.xmin, row.expected.xmin);
    EXPECT_EQ(w.xmax, row.expected.xmax);
    EXPECT_EQ(w.tmin, row.expected.tmin);
    EXPECT_EQ(w.tmax, row.expected.tmax);
}

INSTANTIATE_TEST_SUITE_P(Cases, PanAndScale, ::testing::ValuesIn(pan_rows),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace raykite
