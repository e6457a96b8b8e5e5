/*
 * Checks how interval picks and sensor tables are read from text, and that bad text raises
 * raykite_error. Interval picks are parsed from literals, with refusals matched by source name and
 * line. The sensor test goes both ways: picks and station tables are written as one unified table,
 * read back, and compared through the shot and geophone numbers, which count from 1 into a shared
 * sensor list.
 */
#include <gtest/gtest.h>

#include "core/raykite_error.h"
#include "interchange/sensor_table.h"
#include "interchange/interval_picks.h"
#include "interchange/station_picks.h"

namespace raykite {
namespace {

TEST(IntervalPicks, ReadsPicksWithHalfTheIntervalAsUncertainty) {
    // The fields are shot, receiver, time and the two ends of the interval: (0.00033 + 0.00067) /
    // 2 = 0.0005. In the second line the time is not in the middle, yet the uncertainty is still
    // half the width, (0.032 - 0.029) / 2 = 0.0015.
    const auto picks = read_interval_picks("1 1 -0.00017 -0.00067 0.00033\n15 60 0.03 0.029 0.032\n", "p");
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_NEAR(picks[0].uncertainty_s, 0.0005, 1e-15);
    EXPECT_NEAR(picks[1].uncertainty_s, 0.0015, 1e-15);
    EXPECT_EQ(picks[1].shot, 15);
    EXPECT_EQ(picks[1].receiver, 60);
}

TEST(IntervalPicks, RefusesWithTheLineNamed) {
    // The two interval cases differ: 0.01 lies before the interval 0.02 to 0.03, and 0.01 to 0.01
    // has no width.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"1 1 0.01\n", "s:1: not a line of 5 numbers"},
        {"1 1 0.01 0.02 0.03\n", "s:1: the interval"},
        {"1 1 0.01 0.01 0.01\n", "s:1: the interval"},
        {"1 0 0.01 0.0 0.02\n", "s:1: a station number must be"},
    };
    for (const auto& c : cases) {
        try {
            read_interval_picks(c.text, "s");
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const raykite_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(SensorTable, ReadsTheUnifiedTableBackWithColumnsInAnyOrder) {
    const station_table shots = {{1, {0.0, 0.0, 10.0}}, {2, {1.92, 0.0, 9.5}}};
    const station_table receivers = {{7, {1.92, 0.0, 9.5}}, {8, {5.0, 0.0, 9.0}}};
    const std::vector<station_pick> picks = {{1, 7, 0.00612, 0.0005, 1}, {2, 8, 0.0061, 0.001, 1},
                                             {1, 8, 0.02, 0.001, 1}};
    const sensor_table back = read_sensor_table(station_unified_table(picks, shots, receivers), "t");
    ASSERT_EQ(back.sensors.size(), 3u);  // shot 2 and receiver 7 stand at one place
    ASSERT_EQ(back.data.size(), 3u);
    for (std::size_t k = 0; k < picks.size(); ++k) {
        // Sensor numbers start at 1, hence the - 1 on each lookup.
        EXPECT_EQ(back.sensors[back.data[k].shot - 1].x_m, shots.at(picks[k].shot).x_m);
        EXPECT_EQ(back.sensors[back.data[k].geophone - 1].x_m, receivers.at(picks[k].receiver).x_m);
        EXPECT_EQ(back.sensors[back.data[k].geophone - 1].elevation_m, receivers.at(picks[k].receiver).z_m);
        EXPECT_EQ(back.data[k].t_s, picks[k].t_s);
        EXPECT_EQ(back.data[k].uncertainty_s, picks[k].uncertainty_s);
    }
    // Columns follow the header: under "z x" the row "6 1" means elevation 6 at x = 1, and under
    // "g s t" the row "1 2 0.5" means geophone 1 and shot 2. The error column may be missing.
    const sensor_table other = read_sensor_table("2\n# z x\n5 0\n6 1\n1\n# g s t\n1 2 0.5\n", "o");
    EXPECT_EQ(other.sensors[1].x_m, 1.0);
    EXPECT_EQ(other.sensors[1].elevation_m, 6.0);
    EXPECT_EQ(other.data[0].shot, 2);
    EXPECT_EQ(other.data[0].geophone, 1);
    // Three refusals: a geophone number 2 with one sensor, fewer sensor rows than the count
    // promises, and text left over after the last table.
    EXPECT_THROW(read_sensor_table("1\n#x y\n0 0\n1\n#s g t err\n1 2 0.5 0.1\n", "bad"), raykite_error);
    EXPECT_THROW(read_sensor_table("2\n#x y\n0 0\n", "short"), raykite_error);
    EXPECT_THROW(read_sensor_table("1\n#x y\n0 0\n0\n#s g t err\n9\n", "long"), raykite_error);
}

}  // namespace
}  // namespace raykite
