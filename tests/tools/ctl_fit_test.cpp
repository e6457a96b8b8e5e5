// raykite-ctl fit against the real raykite on a copy of the example project: the fitted
// values reach raykite through its commands, and the misfit raykite-ctl show reports falls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/misfit.h"
#include "state/live_state.h"
#include "model/model_file.h"
#include "tests/common/programs.h"
#include "tests/common/scratch_directory.h"

namespace raykite::testing {
namespace {

// Each test gets its own copy of the example project and its own raykite process. SetUp copies the
// project, prepares its exchange, starts raykite and waits for it; the tests then reach that
// process only through raykite-ctl.
class ctl_fit : public ::testing::Test {
  protected:
    void SetUp() override {
        project_ = scratch_.path() + "/basic";
        std::filesystem::copy(std::string(RAYKITE_SOURCE_DIR) + "/examples/basic", project_);
        env_ = {{"RAYKITE", project_},
                {"RAYKITE_INVISIBLE", project_ + "/.raykite"},
                {"PGPLOT_DEV", "/null"},
                {"DISPLAY", ""}};
        ASSERT_EQ(ctl({"init", "--exchange-only", project_}).status, 0);
        raykite_ = std::make_unique<background_program>(built_program("driver/raykite"),
                                                        std::vector<std::string>{}, env_,
                                                        "picks.txt\n", project_, scratch_.path());
        // Without this wait the first command of a test would race raykite's start. On failure,
        // raykite's own errors are shown.
        ASSERT_EQ(ctl({"--timeout", "60", "wait"}).status, 0) << raykite_->errors();
    }

    // GoogleTest calls TearDown even when an ASSERT in SetUp has failed, so raykite_ may still be
    // null here. The result of the quit goes unchecked; what must hold is that the process ends
    // within the limit.
    void TearDown() override {
        if (!raykite_) return;
        ctl({"--timeout", "60", "quit"});
        int status = -1;
        EXPECT_TRUE(raykite_->wait_for_exit(120, status));
    }

    // Runs raykite-ctl to its end with the environment raykite was started with, so both work on
    // the same project and exchange.
    program_result ctl(const std::vector<std::string>& args) const {
        return run_program(built_program("tools/raykite-ctl"), args, env_);
    }

    nlohmann::json show() const {
        const program_result shown = ctl({"show", "--json"});
        // An EXPECT, because ASSERT needs a function returning void. After a failed run, parse
        // throws on output that is not JSON and ends the test there.
        EXPECT_EQ(shown.status, 0) << shown.err;
        return nlohmann::json::parse(shown.out);
    }

    // Declared first so that it is destroyed last: raykite_ goes before the directory it runs in.
    scratch_directory scratch_;
    std::string project_;
    environment env_;
    std::unique_ptr<background_program> raykite_;
};

TEST_F(ctl_fit, FittedValuesReachRaykiteAndLowerTheMisfitShowReports) {
    // Layer 2 away from the values the example's picks were made with.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"layer", "2"}, {"vbot", "3600"}, {"thickness", "1300"}}) {
        // The timeout is an option of raykite-ctl itself and goes ahead of the command word. Layer
        // 2 is selected first because vbot and thickness act on the current layer.
        std::vector<std::string> args{"--timeout", "60"};
        args.insert(args.end(), command.begin(), command.end());
        ASSERT_EQ(ctl(args).status, 0) << command[0];
    }
    // Taken after the edits, so the misfit to beat is that of the displaced model, not of the
    // example as shipped.
    const nlohmann::json before = show();
    const double chi2_before = before["misfit"]["chi2_per_pick"];

    // A dry run posts nothing.
    const program_result dry = ctl({"fit", "--dry-run", "--json"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(show()["model"], before["model"]);
    EXPECT_TRUE(nlohmann::json::parse(dry.out)["commands"].empty());

    // Only layer 2 was displaced and only layer 2 is fitted, which is why the checks on layers 1
    // and 3 below can ask for exact equality.
    const program_result fitted = ctl({"--timeout", "60", "fit", "--layers", "2", "--json"});
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    const nlohmann::json report = nlohmann::json::parse(fitted.out);
    EXPECT_FALSE(report["commands"].empty());
    const double fit_chi2 = report["fit"]["after"]["chi2_per_pick"];
    EXPECT_LT(fit_chi2, chi2_before);
    EXPECT_TRUE(report["not_as_posted"].empty()) << report["not_as_posted"];

    const nlohmann::json after = show();
    const double chi2_after = after["misfit"]["chi2_per_pick"];
    // Stricter than the check on the fit's own figure: from 8 per pick, the live model must come
    // below 4.
    EXPECT_LT(chi2_after, 0.5 * chi2_before);
    // Exact equality holds only if no command changes the model between the fit's last look at it
    // and this show.
    EXPECT_EQ(chi2_after, report["raykite_misfit"]["chi2_per_pick"].get<double>());
    // raykite holds the fitted values as near as its fields take them, and lists them.
    const nlohmann::json& layer = after["model"]["layers"][1];
    // Index 1 is layer 2, since the JSON arrays count from 0.
    const nlohmann::json& wanted = report["fit"]["model"][1];
    // 5e-6 km/s is 0.005 m/s, half of the last digit a seven-character field keeps for a
    // four-digit velocity: 3500.123 goes in as 3500.12.
    EXPECT_NEAR(layer["vt_kmps"].get<double>(), wanted["vt_kmps"].get<double>(), 5e-6);
    EXPECT_NEAR(layer["vb_kmps"].get<double>(), wanted["vb_kmps"].get<double>(), 5e-6);
    // Half a metre: the thickness field holds whole metres from 1,000 m on.
    EXPECT_NEAR(layer["dz_km"].get<double>(), wanted["dz_km"].get<double>(), 5e-4);
    char listed[64];
    // Rebuilds the row of raykite's listing: the layer number in four columns, then three numbers
    // of eight columns with five decimals, so 3.6 becomes 3.60000 after one blank.
    std::snprintf(listed, sizeof listed, "   2%8.5f%8.5f%8.5f", layer["vt_kmps"].get<double>(),
                  layer["vb_kmps"].get<double>(), layer["dz_km"].get<double>());
    EXPECT_NE(raykite_->output().find(listed), std::string::npos) << listed;
    EXPECT_EQ(after["model"]["layers"][0], before["model"]["layers"][0]) << "layer 1 untouched";
    EXPECT_EQ(after["model"]["layers"][2]["vt_kmps"], before["model"]["layers"][2]["vt_kmps"]);
}

TEST_F(ctl_fit, AThicknessBeyondItsFieldIsReachedWithTheStepCommands) {
    // First arrivals of the example with its last layer 12 km thick, fitted from 3 km.
    layer_model deep;
    read_model_file(project_ + "/raykite.out", deep);
    // The model's arrays count layers from 1, so dz[4] is the layer that --layers 4 names and that
    // the JSON holds at index 3.
    deep.dz[4] = 12.0f;
    std::vector<table_pick> picks;
    // Sixty picks from 0.5 km to 30 km. Their time of 0.0 is only a filler: the loop below writes
    // the computed time instead.
    for (int k = 1; k <= 60; ++k) picks.push_back({0.5 * k, 0.0, 0.01, 0});
    misfit_options first;
    first.first_arrivals = true;
    std::string text;
    for (const pick_residual& r : misfit_of_model(deep, {}, picks, first).residuals) {
        text += std::to_string(r.pick.x_km) + " " + std::to_string(r.computed_s) + " 0.01\n";
    }
    write_file(scratch_.file("deep.txt"), text);

    // First arrivals again, to match how the times were computed, and only the thickness is free.
    const program_result fitted =
        ctl({"--timeout", "60", "fit", "--layers", "4", "--params", "dz", "--first-arrivals",
             "--picks", scratch_.file("deep.txt"), "--json"});
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    const nlohmann::json report = nlohmann::json::parse(fitted.out);
    const double wanted_km = report["fit"]["model"][3]["dz_km"];
    // Guards the point of the test: a thickness under 10 km would fit the field to the metre, and
    // the step commands would not be needed.
    ASSERT_GT(wanted_km, 10.0) << "beyond what the 5-character field holds to the metre";
    const std::vector<std::string> commands = report["commands"];
    EXPECT_NE(std::find(commands.begin(), commands.end(), "thicker"), commands.end())
        << report["commands"];
    EXPECT_EQ(commands.back(), "thickness-step 100.0") << "the session's step is set back";
    EXPECT_TRUE(report["not_as_posted"].empty()) << report["not_as_posted"];

    const nlohmann::json after = show();
    // 1e-4 km is 0.1 m, finer than the whole metres of the thickness field.
    EXPECT_NEAR(after["model"]["layers"][3]["dz_km"].get<double>(), wanted_km, 1e-4);
    const live_state state = *read_live_state(project_ + "/.raykite");
    // The live state holds the step in kilometres, so 100 m must read back as 0.1.
    EXPECT_EQ(state.steps.thickness_increment_km, 100.0f * 0.001f);
}

TEST_F(ctl_fit, RefusesALayerBeyondTheModelAndPostsNothing) {
    const nlohmann::json before = show();
    const program_result refused = ctl({"fit", "--layers", "7"});
    EXPECT_EQ(refused.status, 1);
    // The whole of the error output is compared, so a second line would fail too.
    EXPECT_EQ(refused.err, "raykite-ctl: fit: layer 7 is not in the model (1 to 4)\n");
    EXPECT_EQ(show()["model"], before["model"]);
}

}  // namespace
}  // namespace raykite::testing
