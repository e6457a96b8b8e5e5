// Picks by station read from CSV and exported as the multi-shot table (read back by its own
// reader), as CSV and as the unified sensor table of 2-D tomography.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/raykite_error.h"
#include "interchange/shot_picks.h"
#include "interchange/station_picks.h"

namespace raykite {
namespace {

// Shot points 1 and 2 at 0 m and 20 m; receivers every 10 m from 0 to 40 m, 2 m up at 40 m.
const station_table shots = {{1, {0.0, 0.0, 0.0}}, {2, {20.0, 0.0, 0.0}}};
const station_table receivers = {{1, {0.0, 0.0, 0.0}},  {2, {10.0, 0.0, 0.0}},
                                 {3, {20.0, 0.0, 0.0}}, {4, {30.0, 0.0, 0.0}},
                                 {5, {40.0, 0.0, 2.0}}};

const std::vector<station_pick> picks = {
    {1, 2, 0.010, 0.001, 1}, {1, 4, 0.025, 0.002, 1}, {2, 1, 0.021, 0.001, 2},
    {2, 2, 0.011, 0.001, 1}, {2, 4, 0.012, 0.0005, 1}, {2, 5, 0.022, 0.001, 1},
};

TEST(StationPicks, ReadsTheAutomaticPickerCsvAndRefusesWhatDoesNotFit) {
    const std::vector<station_pick> read = read_station_picks(
        "shot,receiver,offset_m,t_s,uncertainty_s\n1,2,0.940,0.006000,0.000300\n"
        "# a comment\n15,60,31.170,0.031250,0.000250\n",
        "a.csv");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].shot, 15);
    EXPECT_EQ(read[1].receiver, 60);
    EXPECT_DOUBLE_EQ(read[1].t_s, 0.03125);
    EXPECT_DOUBLE_EQ(read[1].uncertainty_s, 0.00025);
    EXPECT_EQ(read[1].code, 1);
    const std::pair<const char*, const char*> bad[] = {
        {"shot,t_s\n1,0.1\n", "a.csv:1: the header needs the columns shot, receiver and t_s"},
        {"shot,receiver,t_s\n1,2\n", "a.csv:2: not a row of 3 fields"},
        {"shot,receiver,t_s\n1.5,2,0.1\n", "a.csv:2: shot must be a whole number"},
        {"shot,receiver,t_s\n1,2,soon\n", "a.csv:2: \"soon\" is not a number"},
        {"shot,receiver,t_s,t_s\n", "a.csv:1: column t_s twice"},
    };
    for (const auto& [text, message] : bad) {
        try {
            read_station_picks(text, "a.csv");
            ADD_FAILURE() << text;
        } catch (const raykite_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

// The multi-shot table read back by raykite-picks's own reader gives each shot's picks at
// offsets |x - xshot| in km, on the right sides, with times, uncertainties and codes.
TEST(StationPicks, ShotTableReadsBackThroughTheMultiShotReader) {
    const std::string text = station_shot_table(picks, shots, receivers);
    const std::vector<shot_block> blocks = read_shot_table(text, "t");
    ASSERT_EQ(blocks.size(), 3u);  // shot 1 right; shot 2 right and left
    EXPECT_EQ(blocks[1].direction, 1);
    EXPECT_EQ(blocks[2].direction, -1);
    for (const station_pick& pick : picks) {
        shot_choice choice;
        choice.number = pick.shot;
        const chosen_picks chosen = choose_shot(blocks, choice, "t");
        EXPECT_EQ(chosen.other_side, 0);
        const double offset_km = std::fabs(receivers.at(pick.receiver).x_m - shots.at(pick.shot).x_m) / 1000.0;
        int found = 0;
        for (const survey_pick& p : chosen.picks) {
            if (std::fabs(p.x_km - offset_km) < 1e-9 && p.t_s == pick.t_s) {
                ++found;
                EXPECT_EQ(p.uncertainty_s, pick.uncertainty_s);
                EXPECT_EQ(p.code, pick.code);
            }
        }
        EXPECT_EQ(found, 1) << "shot " << pick.shot << " receiver " << pick.receiver;
    }
}

TEST(StationPicks, UnifiedTableNamesEachPlaceOnceAndEachPickBySensors) {
    std::istringstream in(station_unified_table(picks, shots, receivers));
    int sensors = 0;
    in >> sensors;
    std::string comment;
    std::getline(in >> std::ws, comment);
    EXPECT_EQ(comment, "# x y");
    // Shot points 1 and 2 lie at receivers 1 and 3: five places in all.
    ASSERT_EQ(sensors, 5);
    std::vector<std::pair<double, double>> place(static_cast<std::size_t>(sensors));
    for (auto& [x, y] : place) in >> x >> y;
    EXPECT_EQ(place[4], std::make_pair(40.0, 2.0));
    int count = 0;
    in >> count;
    std::getline(in >> std::ws, comment);
    EXPECT_EQ(comment, "# s g t err");
    ASSERT_EQ(count, static_cast<int>(picks.size()));
    for (const station_pick& pick : picks) {
        int s = 0, g = 0;
        double t = 0, err = 0;
        in >> s >> g >> t >> err;
        ASSERT_TRUE(s >= 1 && s <= sensors && g >= 1 && g <= sensors);
        EXPECT_EQ(place[static_cast<std::size_t>(s - 1)].first, shots.at(pick.shot).x_m);
        EXPECT_EQ(place[static_cast<std::size_t>(g - 1)].first, receivers.at(pick.receiver).x_m);
        EXPECT_EQ(place[static_cast<std::size_t>(g - 1)].second, receivers.at(pick.receiver).z_m);
        EXPECT_EQ(t, pick.t_s);
        EXPECT_EQ(err, pick.uncertainty_s);
    }
    EXPECT_TRUE(in >> std::ws && in.eof());
}

// Hand picks without an uncertainty column cannot become a multi-shot table, whose reader
// refuses an uncertainty of 0 s: the writer says so instead of writing it.
TEST(StationPicks, ShotTableRefusesAPickWithoutUncertainty) {
    const std::vector<station_pick> unsure = read_station_picks("shot,receiver,t_s\n1,2,0.01\n", "h.csv");
    try {
        station_shot_table(unsure, shots, receivers);
        ADD_FAILURE() << "a pick without uncertainty written";
    } catch (const raykite_error& error) {
        EXPECT_NE(std::string(error.what()).find("shot point 1 at receiver 2 has no uncertainty"),
                  std::string::npos)
            << error.what();
    }
}

TEST(StationPicks, CsvGivesPositionsAndSignedOffsetsAndRefusesUnknownStations) {
    const std::string text = station_csv(picks, shots, receivers);
    EXPECT_TRUE(text.starts_with("shot,receiver,shot_x_m,receiver_x_m,offset_m,t_s,uncertainty_s,code\n"
                                 "1,2,0,10,10,0.01,0.001,1\n"))
        << text;
    EXPECT_NE(text.find("\n2,1,20,0,-20,0.021,0.001,2\n"), std::string::npos) << text;
    const std::vector<station_pick> stray = {{3, 1, 0.01, 0.001, 1}};
    for (const auto& write : {station_csv, station_shot_table, station_unified_table}) {
        try {
            write(stray, shots, receivers);
            ADD_FAILURE() << "shot point 3 accepted";
        } catch (const raykite_error& error) {
            EXPECT_STREQ(error.what(), "shot point 3 has no position in the geometry file");
        }
    }
}

}  // namespace
}  // namespace raykite
