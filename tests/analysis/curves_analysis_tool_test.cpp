// raykite-curves with the analysis: --complete and --picks end to end on the real program.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "analysis/branches.h"
#include "analysis/misfit.h"
#include "model/model_file.h"
#include "tests/analysis/support/analysis_models.h"
#include "tests/common/programs.h"
#include "tests/common/scratch_directory.h"

namespace raykite {
namespace {

using testing::program_result;

// The separator ends a part and is dropped, so "a\nb\n" gives two parts and no empty third one.
// Two separators in a row do give an empty part, and empty text gives none. The tests rely on this
// when they take the number of parts as the number of printed lines.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// The whole text has to be one number: trailing characters or an empty text fail the expectation.
// That failure does not stop the test, and the caller still gets a value, 0.0 if nothing could be
// read.
double number(const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
    return value;
}

// GoogleTest builds a new fixture for each test, so each one writes its own model and picks files
// and none sees what another left behind.
class CurvesAnalysis : public ::testing::Test {
  protected:
    void SetUp() override {
        model_path_ = scratch_.file("crust.out");
        write_model_file(model_path_, testing::crustal_starting_model(), model_write_mode::replace);
        picks_path_ = scratch_.file("picks.txt");
        // The stream is a temporary that closes at the end of this statement, so the rows are on
        // disk before the program is started. The last row has no uncertainty and no code on
        // purpose: it exercises the defaults.
        std::ofstream(picks_path_) << "# x t unc code\n"
                                      "  0.5  0.12  0.02  1\n"
                                      " 20.0  3.60  0.03  1\n"
                                      " 90.0 14.20  0.05  3\n"
                                      "150.0 20.90\n";
    }

    // Runs the built program as a user would and hands back its exit status, standard output and
    // standard error, which the tests check separately.
    program_result run(const std::vector<std::string>& arguments) {
        return testing::run_program(testing::built_program("tools/raykite-curves"), arguments);
    }

    testing::scratch_directory scratch_;
    std::string model_path_;
    std::string picks_path_;
};

// The library computes the branches in the test itself, and the printed points must follow them in
// the same order, branch by branch.
TEST_F(CurvesAnalysis, CompletePrintsEveryBranchPoint) {
    // The geometry is in km, so 0.86 here is the 860 m given to the program in metres below.
    const analysis_model model =
        prepare_analysis_model(testing::crustal_starting_model(), {0.86, 0.0});
    const std::vector<branch> branches = complete_branches(model, {0.0, 120.0});
    std::vector<std::string> expected = {"branch,p_s_per_km,x_km,t_s"};
    // The two runs differ in output format and also swap the option style: what one writes as
    // "--name value" the other writes as "--name=value". Both must give the same points.
    for (const program_result& r :
         {run({model_path_, "--complete", "--csv", "--src-depth-m", "860", "--max-offset-km=120"}),
          run({model_path_, "--complete", "--src-depth-m=860", "--max-offset-km", "120"})}) {
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> lines = split(r.out, '\n');
        // The header tells which run this is, since only the CSV header has commas. The same flag
        // then chooses the separator for the rows.
        const bool csv = lines.at(0).find(',') != std::string::npos;
        EXPECT_EQ(lines[0], csv ? "branch,p_s_per_km,x_km,t_s" : "# branch p_s_per_km x_km t_s");
        std::size_t row = 1;
        for (const branch& b : branches) {
            for (const branch_point& point : b.points) {
                // Checked before the row is read, so output that is too short ends the test
                // instead of indexing past the last line.
                ASSERT_LT(row, lines.size());
                const std::vector<std::string> fields = split(lines[row++], csv ? ',' : ' ');
                ASSERT_EQ(fields.size(), 4u);
                EXPECT_EQ(fields[0], branch_name(b.id));
                // The values are compared exactly, with no tolerance: the program has to print
                // enough digits for each double to read back unchanged.
                EXPECT_EQ(number(fields[1]), point.p_s_per_km);
                EXPECT_EQ(number(fields[2]), point.x_km);
                EXPECT_EQ(number(fields[3]), point.t_s);
            }
        }
        // The row counter started after the header, so equality here means that no line is left
        // over after the last branch point.
        EXPECT_EQ(row, lines.size());
    }
}

TEST_F(CurvesAnalysis, MisfitAsJsonAndAsATable) {
    // The phase map sends code 3 to head-6 alone, so the pick at 90 km cannot fall back to another
    // branch. The default uncertainty is for the fourth pick, which has none of its own.
    const program_result r = run({model_path_, "--picks", picks_path_, "--phase", "3=head-6",
                                  "--json", "--default-uncertainty-s", "0.1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // The code-3 pick at 90 km lies before the head wave's critical distance.
    EXPECT_EQ(j["picks"], 4);
    EXPECT_EQ(j["matched"], 3);
    EXPECT_EQ(j["uncovered"], 1);
    ASSERT_EQ(j["residuals"].size(), 4u);
    EXPECT_TRUE(j["residuals"][2]["branch"].is_null());
    EXPECT_TRUE(j["residuals"][2]["residual_s"].is_null());
    EXPECT_EQ(j["residuals"][2]["code"], 3);
    // The row "150.0 20.90" takes the 0.1 s from the command line, and its absent code is reported
    // as 0.
    EXPECT_EQ(j["residuals"][3]["unc_s"], 0.1);
    EXPECT_EQ(j["residuals"][3]["code"], 0);

    // The same picks, default and phase map go through the library directly. The statistics must
    // then agree to the last bit, which also checks that the JSON numbers lose no digits.
    pick_table table = read_pick_table(picks_path_, 0.1);
    misfit_options options;
    add_phase_mapping("3=head-6", options.phase_map);
    const misfit_result expected =
        misfit_of_model(testing::crustal_starting_model(), {}, table.picks, options);
    EXPECT_EQ(j["rms_s"], expected.overall.rms_s);
    EXPECT_EQ(j["chi2_per_pick"], expected.overall.chi2_per_pick);
    ASSERT_EQ(j["branches"].size(), expected.branches.size());
    for (std::size_t k = 0; k < expected.branches.size(); ++k) {
        EXPECT_EQ(j["branches"][k]["branch"], branch_name(expected.branches[k].branch));
        EXPECT_EQ(j["branches"][k]["picks"], expected.branches[k].summary.picks);
        EXPECT_EQ(j["branches"][k]["rms_s"], expected.branches[k].summary.rms_s);
    }
    // Index 2 is left out because that pick is uncovered: it has no branch to dereference, and its
    // JSON fields were checked as null above.
    for (std::size_t k : {0u, 1u, 3u}) {
        EXPECT_EQ(j["residuals"][k]["residual_s"], expected.residuals[k].residual_s);
        EXPECT_EQ(j["residuals"][k]["branch"], branch_name(*expected.residuals[k].branch));
    }

    // Without the phase map and with first arrivals the pick at 90 km finds a time too, so the
    // count goes from 3 matched to 4.
    const program_result table_run = run({model_path_, "--picks", picks_path_, "--first-arrivals"});
    ASSERT_EQ(table_run.status, 0) << table_run.err;
    const std::vector<std::string> lines = split(table_run.out, '\n');
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "picks 4, matched 4, uncovered 0");
    EXPECT_EQ(lines[1], "branch      picks    mean_s     rms_s chi2_per_pick");
    // 17 characters reach exactly to the end of the "picks" column in the header, so this checks
    // the total and its alignment but not the statistics after it.
    EXPECT_EQ(lines.back().substr(0, 17), "all             4");
}

TEST_F(CurvesAnalysis, RefusalsTakeOneLine) {
    const std::string bad_picks = scratch_.file("bad.txt");
    std::ofstream(bad_picks) << "1 0.5 0.01 1\n2 0.9 -1 1\n";
    struct refusal {
        std::vector<std::string> arguments;
        // A part of the expected message, looked for anywhere in the error text. This keeps the
        // scratch directory's path out of the table.
        std::string message;
    };
    const refusal cases[] = {
        {{model_path_, "--src-depth-m", "5000"},
         "--src-depth-m 5000: the sweep can place it in layer 1 only (0 to 90 m); --complete takes "
         "any depth"},
        {{model_path_, "--rec-depth-m", "91"}, "--rec-depth-m 91: the sweep can place it"},
        {{model_path_, "--complete", "--src-depth-m", "50000"},
         "source depth 50000 m lies outside the model (0 to 46140 m)"},
        {{model_path_, "--complete", "--rec-depth-m", "-1"}, "receiver depth -1 m lies outside"},
        {{model_path_, "--picks", scratch_.file("none.txt")}, "none.txt: cannot be read"},
        {{model_path_, "--picks", bad_picks},
         "bad.txt:2: the uncertainty \"-1\" must be a number above 0 s"},
        {{model_path_, "--picks", picks_path_, "--phase", "1=turn-99"},
         "--phase: \"turn-99\" is no branch name"},
        {{model_path_, "--json"},
         "--json, --phase, --first-arrivals and --default-uncertainty-s need --picks"},
        {{model_path_, "--complete", "--default-uncertainty-s", "0.1"}, "need --picks"},
        {{model_path_, "--picks", picks_path_, "--max-offset-km", "50"},
         "--max-offset-km needs --complete"},
        {{model_path_, "--complete", "--max-offset-km", "30000"}, "the analysis takes 0 to 20000"},
        {{model_path_, "--picks", scratch_.path()}, "is a directory"},
        {{model_path_, "--complete", "--picks", picks_path_},
         "--complete and --picks: one at a time"},
        {{model_path_, "--complete", "--vred-mps", "6000"},
         "--vred-mps applies to the sweep's points only"},
        {{model_path_, "--picks", picks_path_, "--csv"}, "--csv applies to points, not to --picks"},
        {{model_path_, "--complete", "--max-offset-km", "0"},
         "--max-offset-km needs an offset above 0"},
    };
    // A refusal means status 1, nothing on standard output and a single line on standard error.
    // The message is attached to the checks to show which case failed.
    for (const refusal& c : cases) {
        const program_result r = run(c.arguments);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(split(r.err, '\n').size(), 1u) << r.err;
        // Searching backwards from position 0 can match only at the very start, so the program's
        // name must open the line.
        EXPECT_EQ(r.err.rfind("raykite-curves: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // At the base of layer 1 the sweep still runs.
    EXPECT_EQ(run({model_path_, "--src-depth-m", "90"}).status, 0);
}

// raykite-curves --fit all with constraints on the real crustal picks: the report's JSON
// carries the correlations, the resolution, the held values and the chi2 map of a pair.
TEST_F(CurvesAnalysis, FitAllWithConstraintsAndAChi2Map) {
    const std::string crustal = RAYKITE_SHARED_DATA "/crustal_shot_picks.txt";
    if (!std::filesystem::exists(crustal)) GTEST_SKIP() << "the shared data are absent: " << crustal;
    // Bounds are given in m/s while the report is in km/s, so 6400:6600 comes back below as 6.4 to
    // 6.6. The trailing 5 of the map constraint is the number of grid points along each axis.
    const program_result r =
        run({model_path_, "--picks", crustal, "--src-depth-m", "860", "--fit", "all",
             "--fit-constraint", "fixed=1.dz", "--fit-constraint", "bound=5.vt:6400:6600",
             "--fit-constraint", "map=5.dz,5.vb:5", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    const std::size_t n = j["parameters"].size();
    // Six layers with vt, vb and dz would make 18; a constant layer has one velocity instead of
    // two, which leaves 17.
    ASSERT_EQ(n, 17u);  // six layers, the last constant
    ASSERT_EQ(j["correlation"].size(), n);
    for (std::size_t a = 0; a < n; ++a) {
        ASSERT_EQ(j["correlation"][a].size(), n);
        const bool held = j["parameters"][a]["held"];
        // A held parameter does not vary in the fit, so its diagonal entry is 0 where a free one
        // has 1.
        EXPECT_NEAR(j["correlation"][a][a].get<double>(), held ? 0.0 : 1.0, 1e-9) << a;
        for (std::size_t b = 0; b < n; ++b)
            EXPECT_LE(std::fabs(j["correlation"][a][b].get<double>()), 1.0 + 1e-9);
    }
    for (const nlohmann::json& p : j["parameters"]) {
        if (p["layer"] == 1 && p["param"] == "dz") {
            EXPECT_TRUE(p["held"].get<bool>());
            EXPECT_EQ(p["end"], p["start"]);
        }
        if (p["layer"] == 5 && p["param"] == "vt") {
            // The small slack admits a value that stops on the bound and is off only by rounding.
            EXPECT_GE(p["end"].get<double>(), 6.4 - 1e-6);
            EXPECT_LE(p["end"].get<double>(), 6.6 + 1e-6);
        }
    }
    // This list names layer 6 dz only. The thickness fixed by the constraint, 1.dz, shows up in
    // its own parameter's held flag instead.
    EXPECT_EQ(j["held"], nlohmann::json::array({"layer 6 dz"}));
    const nlohmann::json& map = j["chi2_map"];
    EXPECT_EQ(map["x"], "5.dz");
    EXPECT_EQ(map["y"], "5.vb");
    ASSERT_EQ(map["delta_chi2"].size(), 5u);
    // The grid is centred on the fit: zero there, above zero around it.
    EXPECT_NEAR(map["delta_chi2"][2][2].get<double>(), 0.0, 1e-9);
    // Opposite corners are checked, so chi2 has to rise when both parameters move down and when
    // both move up.
    EXPECT_GT(map["delta_chi2"][0][0].get<double>(), 0.0);
    EXPECT_GT(map["delta_chi2"][4][4].get<double>(), 0.0);

    // The bounds are swapped, 6600 before 6400. The full text is compared, including the newline,
    // so the constraint must be quoted as it was typed.
    const program_result bad = run({model_path_, "--picks", crustal, "--fit", "all",
                                    "--fit-constraint", "bound=5.vt:6600:6400"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err,
              "raykite-curves: fit constraint \"bound=5.vt:6600:6400\": the lower bound lies above "
              "the upper\n");
}

}  // namespace
}  // namespace raykite
