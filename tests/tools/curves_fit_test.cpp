// raykite-curves --fit on the real program: the report as JSON, the fitted model file.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "analysis/misfit.h"
#include "bench/reference_models.h"
#include "model/model_file.h"
#include "tests/common/programs.h"
#include "tests/common/scratch_directory.h"

namespace raykite {
namespace {

// Checks raykite-curves --fit by fitting a deliberately wrong layer to times computed from a known
// model. SetUp writes the wrong start model and the picks of the true one into a scratch
// directory. The first test compares three things with one another: the JSON report, the model
// file written with -o, and the true layer. The second checks that bad arguments give one line of
// error and leave no fitted file behind.
class CurvesFit : public ::testing::Test {
  protected:
    void SetUp() override {
        model_path_ = scratch_.file("start.out");
        // Picks of 2.0 -> 3.0 km/s over 1 km above 4.0 -> 5.0 km/s, fitted from a layer 1
        // that is too slow and too thin.
        write_model_file(model_path_,
                         reference_models::model_of({{1.8f, 2.8f, 0.8f}, {4.0f, 5.0f, 3.0f}}),
                         model_write_mode::replace);
        picks_path_ = scratch_.file("picks.txt");
        std::ofstream picks(picks_path_);
        // The program has to skip this header line, or the fit would fail on it.
        picks << "# offset km, time s, uncertainty s\n";
        // First arrivals of the true model.
        std::vector<table_pick> exact;
        for (int k = 1; k <= 14; ++k) exact.push_back({0.5 * k, 0.0, 0.01, 0});
        misfit_options first;
        first.first_arrivals = true;
        // Differs from the start model in layer 1 alone: vt 2.0 against 1.8, vb 3.0 against 2.8,
        // dz 1.0 against 0.8. Layer 2 is the same in both.
        const layer_model truth =
            reference_models::model_of({{2.0f, 3.0f, 1.0f}, {4.0f, 5.0f, 3.0f}});
        for (const pick_residual& r : misfit_of_model(truth, {}, exact, first).residuals) {
            picks << r.pick.x_km << ' ' << r.computed_s << " 0.01\n";
        }
    }

    // Unlike a helper that fills in the usual files, this passes the arguments as they are, so
    // that a refusal can leave out --picks.
    testing::program_result run(const std::vector<std::string>& arguments) const {
        return testing::run_program(testing::built_program("tools/raykite-curves"), arguments);
    }

    testing::scratch_directory scratch_;
    std::string model_path_;
    std::string picks_path_;
};

TEST_F(CurvesFit, WritesTheFittedModelItReports) {
    const std::string fitted_path = scratch_.file("fitted.out");
    const testing::program_result r = run({model_path_, "--picks", picks_path_, "--first-arrivals",
                                           "--fit", "1", "-o", fitted_path, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    // The fit must improve on its start by both measures, chi2 and rms.
    EXPECT_LT(report["chi2_after"].get<double>(), report["chi2_before"].get<double>());
    EXPECT_LT(report["after"]["rms_s"].get<double>(), report["before"]["rms_s"].get<double>());
    ASSERT_EQ(report["parameters"].size(), 3u);

    layer_model fitted;
    read_model_file(fitted_path, fitted);
    ASSERT_EQ(fitted.nl, 2);
    // In the order of the report's parameters: vt, vb, dz. Model arrays are read from index 1 for
    // layer 1, while the JSON arrays start at 0.
    const float* values[] = {&fitted.vt[1], &fitted.vb[1], &fitted.dz[1]};
    for (int k = 0; k < 3; ++k) {
        const auto& p = report["parameters"][k];
        EXPECT_EQ(p["layer"], 1);
        // Compared without a tolerance: the reported end must be the very float read back from the
        // file, so neither the file nor the report may round it.
        EXPECT_EQ(p["end"].get<double>(), double(*values[k])) << p["param"];
        EXPECT_EQ(report["model"][0][k == 0 ? "vt_kmps" : k == 1 ? "vb_kmps" : "dz_km"], p["end"]);
    }
    // Exact picks: the true layer comes back.
    EXPECT_NEAR(fitted.vt[1], 2.0, 0.01);
    EXPECT_NEAR(fitted.vb[1], 3.0, 0.01);
    EXPECT_NEAR(fitted.dz[1], 1.0, 0.01);
    // Exact as well, since a parameter left out of the fit must come through unchanged.
    EXPECT_EQ(fitted.vt[2], 4.0f);  // layer 2 was not asked for
}

TEST_F(CurvesFit, RefusesWithOneLineAndWritesNothing) {
    const std::string fitted_path = scratch_.file("fitted.out");
    struct refusal {
        std::vector<std::string> arguments;
        std::string message;
    };
    const refusal cases[] = {
        {{model_path_, "--picks", picks_path_, "--fit", "3", "-o", fitted_path},
         "raykite-curves: fit: layer 3 is not in the model (1 to 2)\n"},
        {{model_path_, "--picks", picks_path_, "--fit", "1", "--fit-params", "vt,rho"},
         "raykite-curves: fit params: \"vt,rho\" is not a list of vt, vb and dz like vt,vb\n"},
        {{model_path_, "--picks", picks_path_, "-o", fitted_path},
         "raykite-curves: -o writes a fitted model: it needs --fit\n"},
        {{model_path_, "--fit", "1"}, "raykite-curves: --fit needs --picks\n"},
    };
    for (const refusal& c : cases) {
        const testing::program_result r = run(c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        // Checked after each row, also those without -o. The path is shared, so a file left by one
        // row would make the later rows fail too.
        EXPECT_FALSE(std::ifstream(fitted_path).good());
    }
}

}  // namespace
}  // namespace raykite
