/*
 * Checks two text formats that tie travel times to numbered places. In the first, each row gives a
 * shot, a receiver, a time and an interval around it, and the interval becomes the uncertainty. In
 * the second, a list of sensors is followed by data that refer to them by number, counted from 1,
 * while the vector holding them is indexed from 0.
 */
#include <gtest/gtest.h>

#include "core/raykite_error.h"
#include "interchange/sensor_table.h"
#include "interchange/station_files.h"

namespace raykite {
namespace {

TEST(StationFiles, ReadsPicksWithHalfTheIntervalAsUncertainty) {
    const auto picks = read_station_picks("1 1 -0.00017 -0.00067 0.00033\n15 60 0.03 0.029 0.032\n", "p");
    ASSERT_EQ(picks.size(), 2u);
    // Half the width of the interval: (0.00033 + 0.00067) / 2 = 0.0005. The time need not lie in
    // the middle, as 0.03 between 0.029 and 0.032 shows.
    EXPECT_NEAR(picks[0].uncertainty_s, 0.0005, 1e-15);
    EXPECT_NEAR(picks[1].uncertainty_s, 0.0015, 1e-15);
    EXPECT_EQ(picks[1].shot, 15);
    EXPECT_EQ(picks[1].receiver, 60);
}

TEST(StationFiles, RefusesWithTheLineNamed) {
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
            read_station_picks(c.text, "s");
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const raykite_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(SensorTable, RoundTripAndColumnsInAnyOrder) {
    sensor_table table;
    const int shot = sensor_number(table, 0.0, 10.0);
    const int g1 = sensor_number(table, 1.92, 9.5);
    EXPECT_EQ(sensor_number(table, 1.9205, 9.5), g1);  // the same sensor within 1 mm
    table.data = {{shot, g1, 0.00612, 0.0005}, {g1, shot, 0.0061, 0.001}};
    const sensor_table back = read_sensor_table(sensor_table_text(table), "t");
    ASSERT_EQ(back.sensors.size(), 2u);
    EXPECT_EQ(back.sensors[1].x_m, 1.92);
    EXPECT_EQ(back.sensors[1].elevation_m, 9.5);
    ASSERT_EQ(back.data.size(), 2u);
    EXPECT_EQ(back.data[0].geophone, 2);
    EXPECT_EQ(back.data[1].t_s, 0.0061);
    // The comment lines name the columns, so they carry meaning here: under "z x" the row "6 1" is
    // elevation 6 at x = 1, and under "g s t" the row "1 2 0.5" has geophone 1 and shot 2.
    const sensor_table other = read_sensor_table("2\n# z x\n5 0\n6 1\n1\n# g s t\n1 2 0.5\n", "o");
    EXPECT_EQ(other.sensors[1].x_m, 1.0);
    EXPECT_EQ(other.sensors[1].elevation_m, 6.0);
    EXPECT_EQ(other.data[0].shot, 2);
    EXPECT_EQ(other.data[0].geophone, 1);
    // One sensor is listed but the row refers to number 2. The writer refuses the same mismatch
    // below.
    EXPECT_THROW(read_sensor_table("1\n#x y\n0 0\n1\n#s g t err\n1 2 0.5 0.1\n", "bad"), raykite_error);
    EXPECT_THROW(read_sensor_table("2\n#x y\n0 0\n", "short"), raykite_error);
    EXPECT_THROW(sensor_table_text({{{0, 0}}, {{1, 2, 0.1, 0.1}}}), raykite_error);
}

}  // namespace
}  // namespace raykite
