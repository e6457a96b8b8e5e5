// raykite-picks --auto run as a program: on the shared hammer shots against the author's hand
// picks, on the recorded OBS gather's direct water wave, and guided by a model's reflection on
// a record made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "model/model_file.h"
#include "tests/common/programs.h"
#include "tests/common/seg2_bytes.h"
#include "tests/common/test_files.h"

namespace raykite {
namespace {

using testing::program_result;

program_result picks_tool(const std::vector<std::string>& args) {
    return testing::run_program(testing::built_program("tools/raykite-picks"), args, {}, "", "");
}

struct csv_pick {
    int shot = 0, receiver = 0;
    double offset_m = 0.0, t_s = 0.0, uncertainty_s = 0.0;
};

std::vector<csv_pick> csv_picks(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "shot,receiver,offset_m,t_s,uncertainty_s");
    std::vector<csv_pick> picks;
    while (std::getline(in, line)) {
        csv_pick p;
        char comma = 0;
        std::istringstream row(line);
        row >> p.shot >> comma >> p.receiver >> comma >> p.offset_m >> comma >> p.t_s >> comma >>
            p.uncertainty_s;
        EXPECT_TRUE(row && row.peek() == EOF) << line;
        picks.push_back(p);
    }
    return picks;
}

double quantile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

// Each record's picks: station numbers, offsets from the .geo files, times from the shot
// close to the hand picks (a delay not honoured would put them 200 ms off, offsets in the
// wrong order would spoil the passes that look at the neighbours).
TEST(AutoPicks, PicksTheHammerShotsNearTheHandPicks) {
    const auto folder = testing_support::shared_data() / "shallow_seg2";
    if (!std::filesystem::exists(folder)) {
        GTEST_SKIP() << "shared data not found at " << folder << "; the picker is not measured";
    }
    struct hand_pick {
        double t_s, earliest_s, latest_s;
    };
    std::map<std::pair<int, int>, hand_pick> hand;
    std::ifstream in(folder / "picks_sp1_2_3_15.dat");
    for (int shot, receiver; in >> shot >> receiver;) {
        hand_pick pick{};
        in >> pick.t_s >> pick.earliest_s >> pick.latest_s;
        hand[{shot, receiver}] = pick;
    }
    ASSERT_EQ(hand.size(), 239u);
    std::map<int, double> receivers_x;
    std::ifstream geo(folder / "receivers.geo");
    for (int number; geo >> number;) {
        double x = 0, y = 0, z = 0;
        geo >> x >> y >> z;
        receivers_x[number] = x;
    }
    const std::pair<const char*, std::pair<int, double>> records[] = {
        {"Rec_00001.seg2", {1, 0.0}}, {"Rec_00002.seg2", {2, 1.92}},
        {"Rec_00003.seg2", {3, 3.96}}, {"Rec_00016.seg2", {15, 27.99}}};
    std::vector<double> all_errors_ms;
    int inside = 0, inside_without_curve = 0;
    for (const auto& [file, shot] : records) {
        SCOPED_TRACE(file);
        const std::vector<std::string> arguments = {
            "--auto", (folder / file).string(), "--shots", (folder / "shots.geo").string(),
            "--receivers", (folder / "receivers.geo").string(), "--csv"};
        const program_result run = picks_tool(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> without_arguments = arguments;
        without_arguments.insert(without_arguments.end(), {"--curve-pieces", "0"});
        const program_result without = picks_tool(without_arguments);
        ASSERT_EQ(without.status, 0) << without.err;
        for (const csv_pick& p : csv_picks(without.out)) {
            const auto found = hand.find({p.shot, p.receiver});
            if (found == hand.end()) continue;
            inside_without_curve += found->second.earliest_s - 1e-9 <= p.t_s && p.t_s <= found->second.latest_s + 1e-9;
        }
        EXPECT_NE(run.err.find("automatic picks of 60 traces (shallow settings)"),
                  std::string::npos) << run.err;
        // The hand picks leave out a dead trace (receiver 4 of shot point 2); so must the
        // picker.
        const std::vector<csv_pick> picks = csv_picks(run.out);
        std::vector<int> picked, hand_picked;
        for (const csv_pick& p : picks) picked.push_back(p.receiver);
        for (const auto& [key, pick] : hand) {
            if (key.first == shot.first) hand_picked.push_back(key.second);
        }
        EXPECT_EQ(picked, hand_picked);
        std::vector<double> errors_ms;
        for (std::size_t k = 0; k < picks.size(); ++k) {
            const csv_pick& p = picks[k];
            EXPECT_EQ(p.shot, shot.first);
            EXPECT_NEAR(p.offset_m, receivers_x[p.receiver] - shot.second, 0.0005);
            EXPECT_GT(p.uncertainty_s, 0.0);
            const auto found = hand.find({p.shot, p.receiver});
            if (found == hand.end()) continue;
            errors_ms.push_back(std::fabs(p.t_s - found->second.t_s) * 1e3);
            inside += found->second.earliest_s - 1e-9 <= p.t_s && p.t_s <= found->second.latest_s + 1e-9;
        }
        EXPECT_LE(quantile(errors_ms, 0.5), 0.9);
        EXPECT_LE(quantile(errors_ms, 0.8), 1.7);
        all_errors_ms.insert(all_errors_ms.end(), errors_ms.begin(), errors_ms.end());
    }
    // Over all 239 hand picks, at the level the picker reaches (a guard against getting
    // worse; tools/picker-table.py gives the table).
    EXPECT_GE(inside, 210) << "of 239 within the hand pick's interval";
    // The first-arrival curve brings back a tenth of them (180 without it when this was written).
    EXPECT_GE(inside, inside_without_curve + 15) << inside_without_curve << " without the curve";
    EXPECT_LE(quantile(all_errors_ms, 0.5), 0.55);
    EXPECT_LE(quantile(all_errors_ms, 0.9), 1.15);
}

// Near shot point 1 the ground is slower than sound: by default the picks of receivers 2 to 5
// (0.9 to 4 m) are the ground's, near the hand picks; told not to look for the sound, the
// picker is drawn away there by the sound and its ringing, milliseconds off.
TEST(AutoPicks, PassesOverTheSoundOfTheBlowUnlessToldNot) {
    const auto folder = testing_support::shared_data() / "shallow_seg2";
    if (!std::filesystem::exists(folder)) {
        GTEST_SKIP() << "shared data not found at " << folder << "; the sound is not tested";
    }
    const std::vector<std::string> arguments = {
        "--auto", (folder / "Rec_00001.seg2").string(), "--shots", (folder / "shots.geo").string(),
        "--receivers", (folder / "receivers.geo").string(), "--csv"};
    const program_result blanked = picks_tool(arguments);
    std::vector<std::string> heard_arguments = arguments;
    heard_arguments.insert(heard_arguments.end(), {"--air-speed-mps", "0"});
    const program_result heard = picks_tool(heard_arguments);
    ASSERT_EQ(blanked.status, 0) << blanked.err;
    ASSERT_EQ(heard.status, 0) << heard.err;
    const std::map<int, double> hand_s = {{2, 0.00612}, {3, 0.01212}, {4, 0.01562}, {5, 0.01887}};
    const std::vector<csv_pick> ground = csv_picks(blanked.out), sound = csv_picks(heard.out);
    int astray = 0;
    for (const auto& [receiver, t_s] : hand_s) {
        SCOPED_TRACE("receiver " + std::to_string(receiver));
        const auto at = [&](const std::vector<csv_pick>& picks) {
            return std::find_if(picks.begin(), picks.end(), [&](const csv_pick& p) { return p.receiver == receiver; });
        };
        ASSERT_NE(at(ground), ground.end());
        ASSERT_NE(at(sound), sound.end());
        EXPECT_NEAR(at(ground)->t_s, t_s, 0.001);
        astray += std::fabs(at(sound)->t_s - t_s) > 0.002;
    }
    EXPECT_GE(astray, 3);
}

// The OBS gather (no recording before the shot): the first arrival is the direct water wave,
// about sqrt(1.2^2 + x^2) / 1.5 s with x in km.
TEST(AutoPicks, PicksTheDirectWaterWaveOfTheObsGather) {
    const auto gather = testing_support::shared_data() / "hikurangi_obs_gather.segy";
    if (!std::filesystem::exists(gather)) {
        GTEST_SKIP() << "shared data not found at " << gather << "; the OBS picks are not tested";
    }
    const program_result run = picks_tool({"--auto", gather.string(), "--csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("(crustal settings)"), std::string::npos) << run.err;
    const std::vector<csv_pick> picks = csv_picks(run.out);
    ASSERT_EQ(picks.size(), 176u);
    std::vector<double> misfit_s;
    for (const csv_pick& p : picks) {
        misfit_s.push_back(std::fabs(p.t_s - std::hypot(1.2, p.offset_m / 1000.0) / 1.5));
    }
    EXPECT_LE(quantile(misfit_s, 0.9), 0.15);
}

// A record of a strong direct wave and a weak reflection from 10 m down (0.5 km/s over
// 3 km/s): blind picks are the direct wave; guided by the model's refl-1 they are the
// reflection, sqrt(x^2 + 4 h^2) / v.
TEST(AutoPicks, GuidedByAModelBranchPicksTheWeakReflection) {
    testing::scratch_directory dir;
    testing_support::seg2_test_record record;
    const double v_mps = 500.0, h_m = 10.0, dt = 0.00025, start = -0.05;
    for (int receiver = 1; receiver <= 12; ++receiver) {
        const double x = 2.0 * receiver;
        testing_support::seg2_test_trace trace;
        trace.strings = {"SAMPLE_INTERVAL 0.00025", "DELAY 0.05", "SOURCE_LOCATION 0",
                         "RECEIVER_LOCATION " + std::to_string(x), "SOURCE_STATION_NUMBER 1",
                         "RECEIVER_STATION_NUMBER " + std::to_string(receiver)};
        const double direct = x / v_mps, reflected = std::hypot(x, 2.0 * h_m) / v_mps;
        for (int i = 0; i < 1200; ++i) {
            const double t = start + i * dt;
            auto wave = [&](double onset, double amplitude) {
                const double tau = t - onset;
                return tau < 0 ? 0.0 : amplitude * std::sin(2 * M_PI * 150 * tau) * std::exp(-tau / 0.003);
            };
            // A little noise from a fixed sequence, so that the ratios stay finite.
            trace.samples.push_back(wave(direct, 1.0) + wave(reflected, 0.2) +
                                    1e-3 * std::sin(0.7 * i * i));
        }
        record.traces.push_back(trace);
    }
    const std::string path = dir.file("made.seg2");
    {
        std::ofstream out(path, std::ios::binary);
        out << testing_support::seg2_record_bytes(record);
    }
    layer_model model;
    model.nl = 2;
    model.vt[1] = model.vb[1] = 0.5f;
    model.dz[1] = 0.01f;
    model.vt[2] = model.vb[2] = 3.0f;
    model.dz[2] = 1.0f;
    model.vt[3] = -1.0f;
    const std::string model_path = dir.file("two.out");
    write_model_file(model_path, model, model_write_mode::create_new);

    const program_result blind = picks_tool({"--auto", path, "--csv"});
    const program_result guided =
        picks_tool({"--auto", path, "--guided", "refl-1:0.004", "--model", model_path, "--csv"});
    ASSERT_EQ(blind.status, 0) << blind.err;
    ASSERT_EQ(guided.status, 0) << guided.err;
    EXPECT_NE(guided.err.find("within 0.004 s of refl-1"), std::string::npos) << guided.err;
    const auto blind_picks = csv_picks(blind.out), guided_picks = csv_picks(guided.out);
    ASSERT_EQ(blind_picks.size(), 12u);
    ASSERT_EQ(guided_picks.size(), 12u);
    for (std::size_t k = 0; k < 12; ++k) {
        const double x = guided_picks[k].offset_m;
        EXPECT_NEAR(blind_picks[k].t_s, x / v_mps, 0.0006) << x;
        EXPECT_NEAR(guided_picks[k].t_s, std::hypot(x, 2.0 * h_m) / v_mps, 0.0006) << x;
    }

    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--auto", path, "--guided", "refl-1:0.004"}, "--guided and --model go together"},
        {{"--auto", path, "--guided", "refl-1", "--model", model_path}, "--guided needs BRANCH:SECONDS"},
        {{"--auto", path, "--guided", "bend-1:0.01", "--model", model_path}, "no branch is called \"bend-1\""},
        {{"--auto", path, "--guided", "refl-9:0.01", "--model", model_path}, "has no branch refl-9"},
        {{"--auto", path, "--settings", "deep"}, "--settings takes shallow or crustal"},
        {{"--auto", path, "--air-speed-mps", "-5"}, "--air-speed-mps needs a speed of 0 m/s or more, not \"-5\""},
        {{"--auto", path, "--curve-pieces", "2.5"}, "--curve-pieces needs a whole number from 0 to 4, not \"2.5\""},
        {{"--auto", path, "--curve-pieces", "7"}, "--curve-pieces needs a whole number from 0 to 4, not \"7\""},
        {{"table.txt", "--shots", "s.geo"}, "go with --auto"},
    };
    for (const auto& [arguments, message] : refused) {
        const program_result run = picks_tool(arguments);
        EXPECT_EQ(run.status, 1) << message;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

// Two files of station picks exported whole as one table of each form; the geometry files
// are required.
TEST(AutoPicks, ExportsStationPicksOfSeveralFiles) {
    testing::scratch_directory dir;
    const std::string first = dir.file("a.csv"), second = dir.file("b.csv");
    const std::string shots = dir.file("s.geo"), receivers = dir.file("r.geo");
    testing_support::write_text(first, "shot,receiver,offset_m,t_s,uncertainty_s\n1,2,10,0.01,0.001\n");
    testing_support::write_text(second, "shot,receiver,t_s\n2,1,0.02\n2,2,0.01\n");
    testing_support::write_text(shots, "1 0 0 0\n2 10 0 0\n");
    testing_support::write_text(receivers, "1 0 0 0\n2 10 0 1.5\n");
    const program_result unified = picks_tool(
        {"--export", "unified", first, second, "--shots", shots, "--receivers", receivers});
    ASSERT_EQ(unified.status, 0) << unified.err;
    EXPECT_EQ(unified.out, "3\n# x y\n0 0\n10 0\n10 1.5\n3\n# s g t err\n1 3 0.01 0.001\n"
                           "2 1 0.02 0\n2 3 0.01 0\n");
    EXPECT_NE(unified.err.find("3 picks of 2 files as unified"), std::string::npos) << unified.err;
    const program_result table =
        picks_tool({"--export", "shots", first, "--shots", shots, "--receivers", receivers});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, "0 1 0 0\n0.01 0.01 0.001 1\n0 0 0 -1\n");
    // The second file has no uncertainties, which the multi-shot table's reader would refuse.
    const program_result unsure = picks_tool(
        {"--export", "shots", first, second, "--shots", shots, "--receivers", receivers});
    EXPECT_EQ(unsure.status, 1);
    EXPECT_EQ(unsure.out, "");
    EXPECT_NE(unsure.err.find("the pick of shot point 2 at receiver 2 has no uncertainty"),
              std::string::npos)
        << unsure.err;
    const program_result missing = picks_tool({"--export", "csv", first, "--shots", shots});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("--export needs --shots and --receivers"), std::string::npos)
        << missing.err;
}

}  // namespace
}  // namespace raykite
