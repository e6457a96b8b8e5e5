// raykite-curves --ensemble on the real program: the JSON report, the same samples for one
// seed whatever the threads, a clean stop on SIGINT, the refusals.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "analysis/misfit.h"
#include "bench/reference_models.h"
#include "model/model_file.h"
#include "tests/common/programs.h"
#include "tests/common/scratch_directory.h"

namespace raykite {
namespace {

// Runs the built raykite-curves program and checks its exit status, standard output and standard
// error in ensemble mode. SetUp writes a two-layer model and first-arrival times computed from
// that same model, so the right answer of the sampling is known beforehand. run() puts these two
// files in front of a test's own options and waits for the program to end. The interrupt test
// starts its program in the background instead, because it has to signal it while it works. The
// files live in scratch_, which googletest makes anew with the fixture for each test.
class CurvesEnsemble : public ::testing::Test {
  protected:
    void SetUp() override {
        model_path_ = scratch_.file("start.out");
        write_model_file(model_path_, truth_, model_write_mode::replace);
        picks_path_ = scratch_.file("picks.txt");
        // The stream is closed when SetUp returns, which flushes the picks to disk before a test
        // starts the program that reads them.
        std::ofstream picks(picks_path_);
        // First arrivals of the model itself, timed by the exact ray solution.
        misfit_options first;
        first.first_arrivals = true;
        std::vector<table_pick> at;
        // 16 offsets, from 0.5 km to 8.0 km. The 0.0 is a placeholder: what goes into the file is
        // the computed time of the residual, taken below.
        for (int k = 1; k <= 16; ++k) at.push_back({0.5 * k, 0.0, 0.01, 0});
        for (const pick_residual& r : misfit_of_model(truth_, {}, at, first).residuals)
            picks << r.pick.x_km << ' ' << r.computed_s << " 0.01\n";
    }

    // The vector is taken by value, so the insertion changes a copy and a test can use its own
    // list again, as OneSeedGivesOneReportWhateverTheThreads does with its common options.
    testing::program_result run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {model_path_, "--picks", picks_path_, "--first-arrivals"});
        return testing::run_program(testing::built_program("tools/raykite-curves"), arguments);
    }

    // Serves both as the start model in start.out and as the source of the picks. Layer 1 has vt
    // 2.0, vb 3.0 and dz 1.0, the numbers the first test expects back; changing them here means
    // changing them there, and the 2000 m/s in the refusals too.
    const layer_model truth_ = reference_models::model_of({{2.0f, 3.0f, 1.0f}, {4.0f, 5.0f, 3.0f}});
    testing::scratch_directory scratch_;
    std::string model_path_;
    std::string picks_path_;
};

TEST_F(CurvesEnsemble, ReportsEveryParameterAroundTheTruth) {
    const testing::program_result r =
        run({"--ensemble", "24000", "--chains", "4", "--seed", "9", "--fit-layers", "1", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["chains"], 4);
    EXPECT_EQ(report["evaluations"], 24000);
    EXPECT_FALSE(report["stopped"].get<bool>());
    ASSERT_EQ(report["parameters"].size(), 3u);
    const std::vector<std::pair<std::string, double>> expected{{"vt", 2.0}, {"vb", 3.0}, {"dz", 1.0}};
    // The position in the report matters: index 0 must be vt, 1 vb and 2 dz. The "layer" field
    // counts from 1, unlike the index.
    for (std::size_t k = 0; k < 3; ++k) {
        const nlohmann::json& p = report["parameters"][k];
        SCOPED_TRACE(p.dump());
        EXPECT_EQ(p["layer"], 1);
        EXPECT_EQ(p["name"], expected[k].first);
        // The range from p05 to p95 must hold the true value, so for vt p05 is at most 2.0 and p95
        // at least 2.0.
        EXPECT_LE(p["p05"].get<double>(), expected[k].second);
        EXPECT_GE(p["p95"].get<double>(), expected[k].second);
        EXPECT_LE(p["p05"].get<double>(), p["median"].get<double>());
        EXPECT_LE(p["median"].get<double>(), p["p95"].get<double>());
        // rhat compares the spread between chains with the spread within them; a value near 1
        // means that the chains agree.
        EXPECT_LT(p["rhat"].get<double>(), 1.05);
        EXPECT_NEAR(p["mean"].get<double>(), expected[k].second, 0.1);
    }
    // Each chain on its own has settled on the same model.
    ASSERT_EQ(report["per_chain"].size(), 4u);
    // One chain has fewer samples than the four together, so its mean gets a wider margin: 1.85 to
    // 2.15 for vt, against 1.9 to 2.1 for the pooled mean.
    for (const nlohmann::json& chain : report["per_chain"]) {
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(chain["mean"][k].get<double>(), expected[k].second, 0.15) << chain.dump();
        // The mean alone would also pass for a chain stuck at the truth; this asks that it moved.
        EXPECT_GT(chain["acceptance"].get<double>(), 0.05);
    }
}

TEST_F(CurvesEnsemble, OneSeedGivesOneReportWhateverTheThreads) {
    const std::vector<std::string> common{"--ensemble", "4000", "--chains", "4", "--json"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const testing::program_result r = run(arguments);
        // EXPECT rather than ASSERT, since an ASSERT cannot be used in a lambda that returns a
        // value.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    const std::string one = with({"--seed", "5", "--threads", "1"});
    // Whole outputs are compared as text, so the report must not hold anything that varies with
    // the threads, such as their number or the time taken.
    EXPECT_EQ(one, with({"--seed", "5", "--threads", "3"}));
    // Without this, a program that ignored --seed would pass the comparison above.
    EXPECT_NE(one, with({"--seed", "6", "--threads", "1"}));
}

TEST_F(CurvesEnsemble, InterruptStopsAndReportsWhatWasSampled) {
    const std::string out = scratch_.file("out.json");
    testing::background_program program(
        testing::built_program("tools/raykite-curves"),
        {model_path_, "--picks", picks_path_, "--first-arrivals", "--ensemble", "1000000000",
         "--burn-in-fraction", "0", "--json"},
        {}, "", scratch_.path(), scratch_.path());
    // Long enough for the chains to have started and kept states.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A program that had refused its arguments or finished early would be gone by now, and the
    // signal would test nothing.
    ASSERT_TRUE(program.running()) << program.errors();
    program.send_signal(SIGINT);
    int status = -1;
    ASSERT_TRUE(program.wait_for_exit(60, status));
    // Status 0 shows that SIGINT was handled; a process killed by it would not end normally.
    ASSERT_EQ(status, 0) << program.errors();
    const nlohmann::json report = nlohmann::json::parse(program.output());
    EXPECT_TRUE(report["stopped"].get<bool>());
    EXPECT_GT(report["kept_per_chain"].get<std::size_t>(), 0u);
    EXPECT_LT(report["evaluations"].get<double>(), 1e9);
    // A mean taken over no states would be NaN, for which JSON has no number.
    EXPECT_TRUE(report["parameters"][0]["mean"].is_number());
}

TEST_F(CurvesEnsemble, RefusalsTakeOneLine) {
    struct refusal {
        std::vector<std::string> arguments;
        std::string message;
    };
    // run() adds a valid model and picks to each row, so the fault lies in the arguments listed
    // here. The messages are compared whole, including the final newline.
    const std::vector<refusal> cases{
        {{"--ensemble", "0"}, "raykite-curves: --ensemble needs a whole number of models above 0\n"},
        {{"--ensemble", "100", "--fit", "1"},
         "raykite-curves: --ensemble and --fit: one at a time (--fit-layers chooses the layers "
         "of the ensemble)\n"},
        {{"--chains", "2"},
         "raykite-curves: --chains, --seed, --threads, --fit-layers, "
         "--speed-halfwidth-kmps, --thickness-fraction, --burn-in-fraction, --temperatures, "
         "--max-temperature and --density-png need --ensemble\n"},
        {{"--ensemble", "100", "--seed", "-1"},
         "raykite-curves: --seed needs a whole number from 0 to 2^64-1, not \"-1\"\n"},
        {{"--ensemble", "100", "--fit-constraint", "loss=cauchy"},
         "raykite-curves: ensemble: loss=, restarts= and map= apply to a fit, not to an ensemble\n"},
        {{"--ensemble", "100", "--fit-constraint", "bound=1.vt:2500:2600"},
         "raykite-curves: fit: layer 1 vt starts at 2000 m/s, outside its bounds 2500 m/s to 2600 m/s\n"},
        {{"--ensemble", "100", "--fit-layers", "3"},
         "raykite-curves: fit: layer 3 is not in the model (1 to 2)\n"},
        {{"--ensemble", "100", "--burn-in-fraction", "1"},
         "raykite-curves: --burn-in-fraction needs a fraction from 0 to below 1\n"},
    };
    for (const refusal& c : cases) {
        const testing::program_result r = run(c.arguments);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace raykite
