// raykite-survey on the shared shallow SEG-2 line's hand picks and on a multi-shot table:
// the gathers it makes, the fit, and every export read back against the survey.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "interchange/sensor_table.h"
#include "interchange/shot_picks.h"
#include "interchange/text_input.h"
#include "model/model_file.h"
#include "picks/pick_table.h"
#include "survey/survey_folder.h"
#include "survey/survey_projects.h"
#include "tests/common/programs.h"
#include "tests/common/scratch_directory.h"
#include "tests/common/test_files.h"

namespace raykite {
namespace {

using nlohmann::json;
using testing::run_program;

// Runs the built survey program as a separate process in a scratch folder and judges it by its
// exit status, its JSON output and the files it leaves behind. The expected values come mostly
// from small readers kept here, so a mistake in the project's own input reader cannot hide by
// appearing on both sides. Stations are in metres in the input files and kilometres in the survey,
// so comparisons divide by 1000. Within a test the runs build on each other: init makes the
// folder, fit changes the models saved in it, and export then reads what the earlier runs left.
const std::string survey_tool = testing::built_program("tools/raykite-survey");

// "number x y z" lines read here with sscanf, apart from the project's reader.
std::map<int, double> geo_x_m(const std::string& path) {
    // Keyed by station number, with x in metres; if a number occurs twice, the later line wins.
    std::map<int, double> x;
    std::istringstream lines(testing_support::read_text(path));
    std::string line;
    while (std::getline(lines, line)) {
        int n = 0;
        double xm = 0, y = 0, z = 0;
        // A line counts only if all four fields convert, so headings and blank lines drop out
        // without an error. Lookups use at(), so a station lost this way throws instead of reading
        // as 0.
        if (std::sscanf(line.c_str(), "%d %lf %lf %lf", &n, &xm, &y, &z) == 4) x[n] = xm;
    }
    return x;
}

// One line of the hand-pick table: shot and receiver are station numbers to look up in the geo
// files, not positions. The times are in seconds, and early and late bound the pick.
struct hand_pick {
    int shot, receiver;
    double t, early, late;
};

// Keeps the picks in file order. The tests rely on this, because they compare the k-th pick here
// with the k-th entry of a gather's picks file and of the sensor table.
std::vector<hand_pick> hand_picks(const std::string& path) {
    std::vector<hand_pick> picks;
    std::istringstream lines(testing_support::read_text(path));
    std::string line;
    while (std::getline(lines, line)) {
        hand_pick p{};
        if (std::sscanf(line.c_str(), "%d %d %lf %lf %lf", &p.shot, &p.receiver, &p.t, &p.early, &p.late) == 5)
            picks.push_back(p);
    }
    return picks;
}

// The number of a "key = value" line of a raykite.config.
double config_number(const std::string& config, const std::string& key) {
    std::istringstream lines(config);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = line.substr(0, equals);
        name.erase(name.find_last_not_of(' ') + 1);
        if (name == key) return std::stod(line.substr(equals + 1));
    }
    ADD_FAILURE() << "no " << key << " in the configuration";
    return std::nan("");
}

// Why the shared records cannot be made into panels here, or nothing.
std::string records_missing(const std::string& data) {
    if (!std::filesystem::exists(data + "/Rec_00016.seg2")) return "the shared data are not at " + data;
    if (!std::filesystem::exists(testing::built_program("tools/raykite-segy"))) {
        return "raykite-segy is not built (no segyio)";
    }
    return "";
}

// The receiver station of each trace of a gather's panel, in panel order.
std::vector<int> panel_receivers(const std::string& folder) {
    std::vector<int> receivers;
    std::istringstream lines(testing_support::read_text(folder + "/traces.bin.stations"));
    for (int shot = 0, receiver = 0; lines >> shot >> receiver;) receivers.push_back(receiver);
    return receivers;
}

TEST(SurveyTool, SharedSeg2HandPicksMakeFourGathersThatFitAndExport) {
    const std::string data = testing_support::shared_data().string() + "/shallow_seg2";
    if (!std::filesystem::exists(data + "/picks_sp1_2_3_15.dat")) {
        GTEST_SKIP() << "the shared data are not at " << data;
    }
    testing::scratch_directory scratch;
    const std::string dir = scratch.file("line");
    const auto init = run_program(survey_tool, {"init", dir, "--picks", data + "/picks_sp1_2_3_15.dat",
                                                "--shots-geo", data + "/shots.geo", "--receivers-geo",
                                                data + "/receivers.geo", "--layer", "300,300,2",
                                                "--layer", "2000,2000,50"});
    ASSERT_EQ(init.status, 0) << init.err;

    const auto shots = geo_x_m(data + "/shots.geo");
    const auto receivers = geo_x_m(data + "/receivers.geo");
    const std::vector<hand_pick> hand = hand_picks(data + "/picks_sp1_2_3_15.dat");
    ASSERT_EQ(hand.size(), 239u);

    const auto list = run_program(survey_tool, {"list", dir, "--json", "--first-arrivals"});
    ASSERT_EQ(list.status, 0) << list.err;
    const json listed = json::parse(list.out)["gathers"];
    ASSERT_EQ(listed.size(), 4u);
    const struct {
        const char* name;
        int shot;
        const char* side;
    } expected[] = {{"sp-001", 1, "right"}, {"sp-002", 2, "both"}, {"sp-003", 3, "both"}, {"sp-015", 15, "both"}};
    for (std::size_t g = 0; g < 4; ++g) {
        EXPECT_EQ(listed[g]["name"], expected[g].name);
        EXPECT_EQ(listed[g]["side"], expected[g].side);
        EXPECT_NEAR(listed[g]["shot_x_km"].get<double>(), shots.at(expected[g].shot) / 1000.0, 1e-12);
        // The gather's picks file: offsets receiver - shot in km (signed where receivers lie on
        // both sides, else the distance), the hand times, half the interval as the
        // uncertainty, in the table's order.
        std::vector<hand_pick> own;
        for (const hand_pick& p : hand) {
            if (p.shot == expected[g].shot) own.push_back(p);
        }
        EXPECT_EQ(listed[g]["picks"].get<std::size_t>(), own.size());
        const pick_table file = read_pick_table(dir + "/" + expected[g].name + "/picks.txt", 0.05);
        ASSERT_EQ(file.picks.size(), own.size());
        for (std::size_t k = 0; k < own.size(); ++k) {
            const double signed_km = (receivers.at(own[k].receiver) - shots.at(own[k].shot)) / 1000.0;
            const double offset_km = std::string(expected[g].side) == "both" ? signed_km : std::fabs(signed_km);
            EXPECT_NEAR(file.picks[k].x_km, offset_km, 1e-9);
            EXPECT_NEAR(file.picks[k].t_s, own[k].t, 1e-9);
            EXPECT_NEAR(file.picks[k].uncertainty_s, 0.5 * (own[k].late - own[k].early), 1e-9);
        }
    }

    const auto fit = run_program(survey_tool, {"fit", dir, "--shared", "--time-terms", "--first-arrivals", "--json"});
    ASSERT_EQ(fit.status, 0) << fit.err;
    const json report = json::parse(fit.out);
    EXPECT_EQ(report["kind"], "shared");
    EXPECT_EQ(report["picks"], 239);
    for (const json& g : report["gathers"]) {
        EXPECT_LT(g["rms_after_s"].get<double>(), 0.5 * g["rms_before_s"].get<double>()) << g["name"];
    }
    // The fitted model is saved into every gather and list shows the fit's misfit.
    const auto relisted = json::parse(run_program(survey_tool, {"list", dir, "--json", "--first-arrivals"}).out);
    for (std::size_t g = 0; g < 4; ++g) {
        EXPECT_NEAR(relisted["gathers"][g]["rms_s"].get<double>(), report["gathers"][g]["rms_after_s"].get<double>(),
                    1e-9);
        layer_model m;
        read_model_file(dir + "/" + expected[g].name + "/raykite.out", m);
        EXPECT_FLOAT_EQ(m.vt[2], report["shared"][2]["end"].get<float>());
    }

    // Delay times: one per receiver place of the line (60 geophones), the fit no worse.
    const auto delays = run_program(survey_tool, {"fit", dir, "--shared", "--delay-times", "--first-arrivals",
                                                  "--json", "--dry-run"});
    ASSERT_EQ(delays.status, 0) << delays.err;
    const json delayed = json::parse(delays.out);
    EXPECT_EQ(delayed["receiver_delays_s"].size(), 60u);
    EXPECT_LE(delayed["chi2_after"].get<double>(), delayed["chi2_before"].get<double>());
    EXPECT_EQ(run_program(survey_tool, {"fit", dir, "--delay-times"}).status, 1);  // needs --shared

    // Shot delays: a delay per gather, named in the report, on all but the direct wave; one
    // kind of time term at a time.
    const auto shot_delays = run_program(survey_tool, {"fit", dir, "--shared", "--shot-delays", "--first-arrivals",
                                                       "--json", "--dry-run"});
    ASSERT_EQ(shot_delays.status, 0) << shot_delays.err;
    const json shot_delayed = json::parse(shot_delays.out);
    EXPECT_TRUE(shot_delayed["shot_delays"].get<bool>());
    EXPECT_TRUE(shot_delayed["receiver_delays_s"].empty());
    EXPECT_LE(shot_delayed["chi2_after"].get<double>(), shot_delayed["chi2_before"].get<double>());
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"fit", dir, "--shot-delays"},
          std::vector<std::string>{"fit", dir, "--shared", "--shot-delays", "--time-terms"},
          std::vector<std::string>{"fit", dir, "--shared", "--delay-times", "--time-terms"}}) {
        const auto r = run_program(survey_tool, refused);
        EXPECT_EQ(r.status, 1) << refused.back();
        EXPECT_NE(r.err.find("--"), std::string::npos) << r.err;
    }

    const auto exported = run_program(survey_tool, {"export", dir, "--shot-table", dir + "/all.picks",
                                                    "--sensor-table", dir + "/all.sgt", "--grid", dir + "/grid.csv",
                                                    "--dz-m", "0.5"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The multi-shot table: every hand pick at its receiver's position, under its shot.
    const auto blocks = read_shot_table(read_text_file(dir + "/all.picks"), "all.picks");
    std::size_t count = 0;
    for (const shot_block& block : blocks) {
        for (const survey_pick& p : block.picks) {
            ++count;
            bool found = false;
            for (const hand_pick& h : hand) {
                found = found || (std::fabs(shots.at(h.shot) / 1000.0 - block.xshot_km) < 1e-9 &&
                                  std::fabs(receivers.at(h.receiver) / 1000.0 - p.x_km) < 1e-9 &&
                                  std::fabs(h.t - p.t_s) < 1e-9);
            }
            EXPECT_TRUE(found) << p.x_km << " " << p.t_s;
            EXPECT_EQ(block.direction, p.x_km < block.xshot_km ? -1 : 1);
        }
    }
    EXPECT_EQ(count, 239u);
    // The sensor table: the shot and geophone of every datum stand where the hand pick's
    // stations do (m).
    const sensor_table sgt = read_sensor_table(read_text_file(dir + "/all.sgt"), "all.sgt");
    ASSERT_EQ(sgt.data.size(), 239u);
    for (std::size_t k = 0; k < hand.size(); ++k) {
        EXPECT_NEAR(sgt.sensors[sgt.data[k].shot - 1].x_m, shots.at(hand[k].shot), 1e-6);
        EXPECT_NEAR(sgt.sensors[sgt.data[k].geophone - 1].x_m, receivers.at(hand[k].receiver), 1e-6);
        EXPECT_NEAR(sgt.data[k].t_s, hand[k].t, 1e-9);
    }
    // The grid: at a gather's position its own model (constant layers), NaN below it.
    layer_model first;
    read_model_file(dir + "/sp-001/raykite.out", first);
    std::istringstream grid(read_text_file(dir + "/grid.csv"));
    std::string line;
    std::size_t rows = 0;
    bool header = false;
    while (std::getline(grid, line)) {
        if (line.starts_with("#")) continue;
        if (!header) {
            EXPECT_EQ(line, "x_km,z_km,v_kmps");
            header = true;
            continue;
        }
        double x = 0, z = 0;
        char v[32] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%31s", &x, &z, v), 3) << line;
        ++rows;
        if (x != 0.0) {
            continue;
        }
        const double base1 = first.dz[1], base2 = first.dz[1] + first.dz[2];
        if (z < base1) {
            EXPECT_NEAR(std::stod(v), first.vt[1], 1e-6) << z;
        } else if (z > base1 && z < base2) {
            EXPECT_NEAR(std::stod(v), first.vt[2], 1e-6) << z;
        } else if (z > base2) {
            EXPECT_EQ(std::string(v), "NaN") << z;
        }
    }
    EXPECT_EQ(rows % 101, 0u);  // 101 positions along the line by the depths
    EXPECT_GT(rows / 101, 100u);
}

TEST(SurveyTool, Seg2RecordsBecomeTheirGathersTracePanels) {
    const std::string data = testing_support::shared_data().string() + "/shallow_seg2";
    if (const std::string missing = records_missing(data); !missing.empty()) GTEST_SKIP() << missing;
    testing::scratch_directory scratch;
    const std::string dir = scratch.file("line");
    std::vector<std::string> args = {"init", dir, "--picks", data + "/picks_sp1_2_3_15.dat",
                                     "--shots-geo", data + "/shots.geo", "--receivers-geo",
                                     data + "/receivers.geo", "--traces-max-time-s", "0.2"};
    for (const char* record : {"Rec_00001", "Rec_00002", "Rec_00003", "Rec_00016"}) {
        args.insert(args.end(), {"--traces", data + "/" + record + ".seg2"});
    }
    const auto init = run_program(survey_tool, args);
    ASSERT_EQ(init.status, 0) << init.err;
    // Each record went to the gather of its shot point (Rec_00016 is shot point 15).
    const struct {
        const char* gather;
        const char* record;
    } expected[] = {{"sp-001", "Rec_00001"}, {"sp-002", "Rec_00002"}, {"sp-003", "Rec_00003"}, {"sp-015", "Rec_00016"}};
    const survey_record survey = read_survey(dir);
    for (std::size_t g = 0; g < 4; ++g) {
        EXPECT_EQ(survey.gathers[g].traces, data + "/" + expected[g].record + ".seg2");
        int traces = 0, samples = 0, interval = 0;
        ASSERT_EQ(std::sscanf(testing_support::read_text(dir + "/" + expected[g].gather + "/parmmod").c_str(), "%d %d %d",
                              &traces, &samples, &interval), 3);
        EXPECT_GT(traces, 0);
        EXPECT_EQ(samples, 801);  // 0.2 s at 0.25 ms
        EXPECT_EQ(interval, 250);
        const std::string config = testing_support::read_text(dir + "/" + expected[g].gather + "/raykite.config");
        EXPECT_NE(config.find("data_traces                        = yes"), std::string::npos) << config;
        // Every hand pick lies on its receiver's trace: trace k of the panel stands at
        // min_x + k * spacing, and the picks file holds the pick at that offset (within the
        // 0.09 m the geophones stray from the grid), on whichever side of the shot.
        const std::vector<int> stations = panel_receivers(dir + "/" + expected[g].gather);
        ASSERT_EQ(stations.size(), static_cast<std::size_t>(traces)) << expected[g].gather;
        const double min_x_km = config_number(config, "min_x_m") / 1000.0;
        const double spacing_km = config_number(config, "data_x_inc_m") / 1000.0;
        const gather_record& gather = survey.gathers[g];
        const pick_table file = read_pick_table(dir + "/" + expected[g].gather + "/picks.txt", 0.05);
        ASSERT_EQ(file.picks.size(), gather.picks.size());
        int left = 0;
        for (std::size_t k = 0; k < gather.picks.size(); ++k) {
            const auto trace = std::find(stations.begin(), stations.end(), gather.picks[k].receiver);
            ASSERT_NE(trace, stations.end()) << expected[g].gather << " receiver " << gather.picks[k].receiver;
            const double trace_km = min_x_km + static_cast<double>(trace - stations.begin()) * spacing_km;
            EXPECT_NEAR(file.picks[k].x_km, trace_km, 0.0001) << expected[g].gather << " receiver "
                                                                << gather.picks[k].receiver;
            left += gather.picks[k].receiver_x_km < gather.shot_x_km;
        }
        if (g > 0) {  // the split spreads' left sides are there
            EXPECT_GT(left, 0) << expected[g].gather;
        }
    }
    // A record for a gather that does not exist is refused before anything is made.
    args[1] = scratch.file("other");
    args.insert(args.end(), {"--traces", "sp-099=" + data + "/Rec_00001.seg2"});
    const auto refused = run_program(survey_tool, args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("no gather sp-099"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(scratch.file("other")));
}

// Without a pick table: a gather per SEG-2 record at its shot point, picked by the project's
// automatic picker (the same onsets raykite-picks --auto gives, marked automatic) or left
// without picks, which the fit refuses by name.
TEST(SurveyTool, Seg2RecordsWithoutPicksAreAutoPickedOrLeftEmpty) {
    const std::string data = testing_support::shared_data().string() + "/shallow_seg2";
    if (!std::filesystem::exists(data + "/Rec_00016.seg2")) {
        GTEST_SKIP() << "the shared data are not at " << data;
    }
    testing::scratch_directory scratch;
    const std::vector<std::string> geometry = {"--shots-geo", data + "/shots.geo", "--receivers-geo",
                                               data + "/receivers.geo", "--traces-max-time-s", "0.2",
                                               "--layer", "300,300,2", "--layer", "2000,2000,50"};
    auto init = [&](const std::string& dir, std::vector<std::string> extra) {
        std::vector<std::string> args = {"init", dir};
        args.insert(args.end(), geometry.begin(), geometry.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return run_program(survey_tool, args);
    };
    const std::string picked = scratch.file("picked");
    const auto made = init(picked, {"--traces", data + "/Rec_00001.seg2", "--traces", data + "/Rec_00016.seg2", "--auto-pick"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("sp-015: 60 of 60 traces picked by the automatic picker"), std::string::npos) << made.out;
    const survey_record survey = read_survey(picked);
    ASSERT_EQ(survey.gathers.size(), 2u);
    EXPECT_EQ(survey.gathers[0].name, "sp-001");
    EXPECT_EQ(survey.gathers[1].name, "sp-015");
    for (const auto& [k, record] : {std::pair<int, const char*>{0, "Rec_00001"}, {1, "Rec_00016"}}) {
        const auto csv = run_program(testing::built_program("tools/raykite-picks"),
                                     {"--auto", data + "/" + record + ".seg2", "--shots", data + "/shots.geo",
                                      "--receivers", data + "/receivers.geo", "--csv"});
        ASSERT_EQ(csv.status, 0) << csv.err;
        std::map<int, double> onset_s;  // by receiver
        std::istringstream rows(csv.out);
        std::string row;
        std::getline(rows, row);
        while (std::getline(rows, row)) {
            int shot = 0, receiver = 0;
            double offset = 0, t = 0, u = 0;
            if (std::sscanf(row.c_str(), "%d,%d,%lf,%lf,%lf", &shot, &receiver, &offset, &t, &u) == 5) onset_s[receiver] = t;
        }
        const gather_record& g = survey.gathers[k];
        ASSERT_EQ(g.picks.size(), onset_s.size()) << g.name;
        for (const gather_pick& p : g.picks) {
            EXPECT_TRUE(p.automatic) << g.name << " receiver " << p.receiver;
            ASSERT_TRUE(onset_s.count(p.receiver)) << g.name << " receiver " << p.receiver;
            EXPECT_NEAR(p.t_s, onset_s[p.receiver], 1e-6) << g.name << " receiver " << p.receiver;
        }
    }
    const auto listed = json::parse(run_program(survey_tool, {"list", picked, "--json"}).out);
    EXPECT_EQ(listed["gathers"][0]["picks"], 60);
    // picks.txt carries each pick's stations and the picker's mark past raykite's 40 columns,
    // as the page's pick editor writes and reads them.
    std::istringstream lines(testing_support::read_text(picked + "/sp-015/picks.txt"));
    std::string line;
    for (const gather_pick& p : survey.gathers[1].picks) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.substr(40), " / shot 15 receiver " + std::to_string(p.receiver) + " automatic") << line;
    }

    // No picker: the gathers hold no picks, raykite.config still wants the (empty) picks file.
    const std::string bare = scratch.file("bare");
    const auto empty = init(bare, {"--traces", data + "/Rec_00002.seg2"});
    ASSERT_EQ(empty.status, 0) << empty.err;
    EXPECT_NE(empty.out.find("sp-002: no picks"), std::string::npos) << empty.out;
    EXPECT_TRUE(read_survey(bare).gathers[0].picks.empty());
    EXPECT_EQ(testing_support::read_text(bare + "/sp-002/picks.txt"), "");
    const auto fit = run_program(survey_tool, {"fit", bare});
    EXPECT_EQ(fit.status, 1);
    EXPECT_NE(fit.err.find("gather sp-002"), std::string::npos) << fit.err;

    // What cannot be made is refused before anything is written.
    const struct {
        std::vector<std::string> extra;
        const char* says;
    } refused[] = {
        {{}, "init needs --picks TABLE, or SEG-2 records"},
        {{"--traces", "sp-001=" + data + "/Rec_00001.seg2"}, "named by its record's shot point"},
        {{"--traces", data + "/Rec_00001.seg2", "--traces", data + "/Rec_00001.seg2"}, "a second record of shot point 1"},
        {{"--traces", data + "/Rec_00001.seg2", "--auto-pick", "--picks", data + "/picks_sp1_2_3_15.dat"}, "not with --picks"},
    };
    for (const auto& c : refused) {
        const auto r = init(scratch.file("refused"), c.extra);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(scratch.file("refused"))) << c.says;
    }
    // A record raykite's panel cannot hold whole (4096 samples, no --traces-max-time-s): the
    // survey made for it is taken away again.
    const auto whole = run_program(survey_tool, {"init", scratch.file("whole"), "--shots-geo", data + "/shots.geo",
                                                 "--receivers-geo", data + "/receivers.geo", "--traces",
                                                 data + "/Rec_00002.seg2"});
    EXPECT_EQ(whole.status, 1);
    EXPECT_NE(whole.err.find("could not make the gather's trace panel"), std::string::npos) << whole.err;
    EXPECT_FALSE(std::filesystem::exists(scratch.file("whole")));
}

// Without picks the side of a gather comes from its record's receivers: the mid-line shot
// point 15 gets both halves of its spread as its panel, as raykite-segy --side both makes it
// for the record alone, and each record goes to its own shot point's gather whatever the
// order of --traces.
TEST(SurveyTool, RecordsWithoutPicksGetThePanelOfEverySideTheirReceiversLieOn) {
    const std::string data = testing_support::shared_data().string() + "/shallow_seg2";
    if (const std::string missing = records_missing(data); !missing.empty()) GTEST_SKIP() << missing;
    testing::scratch_directory scratch;
    const std::string dir = scratch.file("line");
    const auto made = run_program(survey_tool, {"init", dir, "--shots-geo", data + "/shots.geo", "--receivers-geo",
                                                data + "/receivers.geo", "--traces", data + "/Rec_00016.seg2",
                                                "--traces", data + "/Rec_00001.seg2", "--traces-max-time-s", "0.3"});
    ASSERT_EQ(made.status, 0) << made.err;
    const survey_record survey = read_survey(dir);
    ASSERT_EQ(survey.gathers.size(), 2u);
    const auto shots = geo_x_m(data + "/shots.geo");
    const auto receivers = geo_x_m(data + "/receivers.geo");
    const struct {
        const char* gather;
        const char* record;
        const char* side;
        const char* segy_side;
    } expected[] = {{"sp-001", "Rec_00001", "right", "positive"}, {"sp-015", "Rec_00016", "both", "both"}};
    for (std::size_t g = 0; g < 2; ++g) {
        const gather_record& gather = survey.gathers[g];
        const std::string folder = dir + "/" + expected[g].gather;
        ASSERT_EQ(gather.name, expected[g].gather);
        EXPECT_TRUE(gather.picks.empty());
        EXPECT_EQ(gather.traces, data + "/" + expected[g].record + ".seg2");
        EXPECT_EQ(gather_side(gather), expected[g].side);
        // The panel raykite-segy makes of the record alone, on the same side(s).
        const std::string alone = scratch.file(std::string("alone-") + expected[g].gather);
        std::filesystem::create_directories(alone);
        const auto segy = run_program(testing::built_program("tools/raykite-segy"),
                                      {data + "/" + expected[g].record + ".seg2", "--output-dir", alone, "--side",
                                       expected[g].segy_side, "--shots", data + "/shots.geo", "--receivers",
                                       data + "/receivers.geo", "--max-time-s", "0.3"});
        ASSERT_EQ(segy.status, 0) << segy.err;
        for (const char* file : {"traces.bin", "traces.bin.stations", "parmmod"}) {
            EXPECT_TRUE(testing_support::read_text(folder + "/" + file) == testing_support::read_text(alone + "/" + file))
                << expected[g].gather << " " << file << " differs from raykite-segy's";
        }
        // The configuration places the traces at the record's offsets, receiver minus shot,
        // and the window shows all of them.
        const std::string config = testing_support::read_text(folder + "/raykite.config");
        const std::vector<int> stations = panel_receivers(folder);
        ASSERT_EQ(stations.size(), 60u) << expected[g].gather;
        const double shot_m = shots.at(gather.shot);
        EXPECT_NEAR(config_number(config, "min_x_m"), receivers.at(stations.front()) - shot_m, 0.0005);
        const double last_m = config_number(config, "min_x_m") + 59 * config_number(config, "data_x_inc_m");
        EXPECT_NEAR(last_m, receivers.at(stations.back()) - shot_m, 0.1);
        EXPECT_LE(config_number(config, "plot_min_x_m"), receivers.at(stations.front()) - shot_m);
        EXPECT_GE(config_number(config, "plot_max_x_m"), receivers.at(stations.back()) - shot_m);
        EXPECT_LT(config_number(config, "plot_max_x_m"), 100.0) << "the window is the spread's, not 1 km";
    }
    // Shot point 15 lies mid-line: 28 receivers left of it, the one at the shot, 31 right.
    const std::vector<int> mid = panel_receivers(dir + "/sp-015");
    EXPECT_EQ(mid.front(), 1);
    EXPECT_EQ(mid.back(), 60);
    EXPECT_NEAR(config_number(testing_support::read_text(dir + "/sp-015/raykite.config"), "min_x_m"), -27.99, 0.0005);
}

// statics with new settings works the corrections out again and applies them: the picks the
// model sees move by the new correction, the model's depths follow, and list reads the
// rewritten picks as the survey's own; an edited picks file is not overwritten unless --force.
TEST(SurveyTool, StaticsRecomputedAfterInitAreApplied) {
    testing::scratch_directory scratch;
    testing_support::write_text(scratch.file("in.picks"),
                                "0.0 1 0 0\n0.5 0.30 0.02 1\n1.0 0.55 0.02 1\n"
                                "3.0 -1 0 0\n2.5 0.31 0.02 1\n1.5 0.70 0.02 1\n"
                                "0 0 0 -1\n");
    const std::string dir = scratch.file("s");
    ASSERT_EQ(run_program(survey_tool, {"init", dir, "--picks", scratch.file("in.picks")}).status, 0);
    const std::vector<table_pick> before = read_pick_table(dir + "/shot-01/picks.txt", 0.05).picks;
    ASSERT_EQ(before.size(), 2u);

    // The datum 10 m above the ground: every time gains (10 m + 10 m) / 500 m/s = 40 ms.
    const auto applied = run_program(survey_tool, {"statics", dir, "--statics", "vertical",
                                                   "--replacement-velocity-mps", "500", "--datum-m", "10"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_NE(applied.out.find("statics applied to 2 gathers"), std::string::npos) << applied.out;
    EXPECT_NE(applied.out.find("40.000"), std::string::npos) << applied.out;
    const std::vector<table_pick> after = read_pick_table(dir + "/shot-01/picks.txt", 0.05).picks;
    ASSERT_EQ(after.size(), 2u);
    for (std::size_t k = 0; k < after.size(); ++k) EXPECT_NEAR(after[k].t_s - before[k].t_s, 0.040, 1e-6);
    const survey_record survey = read_survey(dir);
    EXPECT_EQ(survey.statics.mode, statics_mode::vertical);
    for (const gather_record& g : survey.gathers) EXPECT_TRUE(picks_file_as_written(survey, g)) << g.name;

    // The shot 4 m deep in the model's own statics: the model's source depth follows.
    ASSERT_EQ(run_program(survey_tool, {"statics", dir, "--statics", "model", "--datum-m", "0", "--shot-depth-m", "4"}).status, 0);
    EXPECT_NE(testing_support::read_text(dir + "/shot-02/raykite.config").find("source_depth_m                     =      4.000"),
              std::string::npos);

    // An edited picks file stays, and so does every other file, unless --force.
    testing_support::write_text(dir + "/shot-02/picks.txt", "1.0 0.5 0.02 1\n");
    const std::string first = testing_support::read_text(dir + "/shot-01/picks.txt");
    const auto refused = run_program(survey_tool, {"statics", dir, "--datum-m", "5"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("shot-02/picks.txt was edited"), std::string::npos) << refused.err;
    EXPECT_EQ(testing_support::read_text(dir + "/shot-01/picks.txt"), first);
    EXPECT_EQ(testing_support::read_text(dir + "/shot-02/picks.txt"), "1.0 0.5 0.02 1\n");
    ASSERT_EQ(run_program(survey_tool, {"statics", dir, "--datum-m", "5", "--force"}).status, 0);
    EXPECT_EQ(read_pick_table(dir + "/shot-02/picks.txt", 0.05).picks.size(), 2u);
}

TEST(SurveyTool, MultiShotTableRoundTrip) {
    testing::scratch_directory scratch;
    // A line with code 0 opens a block with the shot's position and direction, the lines after it
    // are picks (position, time, uncertainty, code), and code -1 ends the table. The three blocks
    // make two gathers, because the two at 3.0 share a shot.
    const std::string table =
        "# two shots, one with both directions\n"
        "0.0 1 0 0\n0.5 0.30 0.02 1\n1.0 0.55 0.02 1\n2.0 0.90 0.03 2\n"
        "3.0 -1 0 0\n2.5 0.31 0.02 1\n1.5 0.70 0.02 1\n"
        "3.0 1 0 0\n3.5 0.29 0.02 1\n"
        "0 0 0 -1\n";
    testing_support::write_text(scratch.file("in.picks"), table);
    const std::string dir = scratch.file("s");
    ASSERT_EQ(run_program(survey_tool, {"init", dir, "--picks", scratch.file("in.picks")}).status, 0);
    const survey_record survey = read_survey(dir);
    ASSERT_EQ(survey.gathers.size(), 2u);
    EXPECT_EQ(gather_side(survey.gathers[0]), "right");
    EXPECT_EQ(gather_side(survey.gathers[1]), "both");
    ASSERT_EQ(run_program(survey_tool, {"export", dir, "--shot-table", scratch.file("out.picks")}).status, 0);
    const auto in = read_shot_table(table, "in");
    auto out = read_shot_table(read_text_file(scratch.file("out.picks")), "out");
    // Checked before sorting because the loops below index both lists with the same b.
    ASSERT_EQ(out.size(), in.size());
    // The blocks of one shot may come in either order.
    std::sort(out.begin(), out.end(), [&](const shot_block& a, const shot_block& b) {
        // Ranks a block by its index in the input. Position alone would not do, since two blocks
        // stand at 3.0. A block without a counterpart ranks last and then fails the comparison
        // below.
        const auto place = [&](const shot_block& x) {
            for (std::size_t k = 0; k < in.size(); ++k) {
                if (in[k].xshot_km == x.xshot_km && in[k].direction == x.direction) return k;
            }
            return in.size();
        };
        return place(a) < place(b);
    });
    for (std::size_t b = 0; b < in.size(); ++b) {
        EXPECT_EQ(out[b].xshot_km, in[b].xshot_km);
        EXPECT_EQ(out[b].direction, in[b].direction);
        ASSERT_EQ(out[b].picks.size(), in[b].picks.size());
        for (std::size_t k = 0; k < in[b].picks.size(); ++k) {
            // Compared exactly, without a tolerance. The positions are multiples of 0.5, so
            // offsets such as 3.0 - 2.5 are exact in binary; times such as 0.31 are not, and come
            // back equal only if written with enough digits.
            EXPECT_EQ(out[b].picks[k].x_km, in[b].picks[k].x_km);
            EXPECT_EQ(out[b].picks[k].t_s, in[b].picks[k].t_s);
            EXPECT_EQ(out[b].picks[k].uncertainty_s, in[b].picks[k].uncertainty_s);
            EXPECT_EQ(out[b].picks[k].code, in[b].picks[k].code);
        }
    }
    // A second init on the same folder is refused and leaves it as it was.
    const auto again = run_program(survey_tool, {"init", dir, "--picks", scratch.file("in.picks")});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace raykite
