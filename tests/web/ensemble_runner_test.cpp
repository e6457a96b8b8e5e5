// The page's ensembles: one at a time on a thread of their own, followed by their progress
// and stopped on request keeping what the chains sampled; the request body read with one
// line per fault; and a real ensemble of the live model equal to the sampler's own for the
// same request.
#include "web/ensemble_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <set>

#include "analysis/misfit.h"
#include "bench/reference_models.h"
#include "core/raykite_error.h"
#include "ensemble/ensemble_json.h"
#include "tests/common/test_files.h"
#include "web/page_ensemble.h"

namespace raykite::web {
namespace {

nlohmann::json status_when_not_running(const ensemble_runner& runner) {
    for (int i = 0; i < 3000; ++i) {
        const nlohmann::json status = runner.status();
        if (status["state"] != "running") return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

TEST(EnsembleRunner, OneAtATimeFollowedByItsProgressAndStoppedOnRequest) {
    ensemble_runner runner;
    EXPECT_EQ(runner.status()["state"], "none");
    // Told on the ensemble's thread, read here.
    std::atomic<long> told{0};
    runner.on_change([&told] { ++told; });
    // Work that reports progress (NaN acceptance during its burn-in) until it is stopped,
    // then reports how far it came.
    const std::optional<long> id = runner.start(
        [](const ensemble_controls& controls) {
            std::size_t evaluated = 0;
            while (!controls.stop->load()) {
                evaluated += 10;
                controls.progress({evaluated, 1000000, evaluated > 50 ? 0.25 : NAN, NAN});
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return nlohmann::json{{"evaluations", evaluated}, {"stopped", true}};
        },
        0.01);
    ASSERT_TRUE(id);
    EXPECT_FALSE(runner.start([](const ensemble_controls&) { return nlohmann::json(); }))
        << "a second ensemble started while one runs";
    nlohmann::json progress;
    for (int i = 0; i < 2000 && !(progress.is_object() && progress["acceptance"].is_number()); ++i) {
        progress = runner.status()["progress"];
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(progress.is_object());
    EXPECT_EQ(progress["acceptance"], 0.25);
    EXPECT_TRUE(progress["max_rhat"].is_null()) << "a NaN is shown as null";
    EXPECT_EQ(progress["planned"], 1000000);

    EXPECT_FALSE(runner.stop(*id + 1)) << "stopped an ensemble of another number";
    EXPECT_TRUE(runner.stop(*id));
    const nlohmann::json done = status_when_not_running(runner);
    ASSERT_TRUE(done.is_object()) << "the stopped ensemble did not end";
    EXPECT_EQ(done["state"], "done");
    EXPECT_TRUE(done["stop_asked"].get<bool>());
    EXPECT_TRUE(done["report"]["stopped"].get<bool>());
    EXPECT_GE(done["report"]["evaluations"].get<std::size_t>(),
              progress["evaluated"].get<std::size_t>());
    EXPECT_FALSE(runner.stop(*id)) << "a finished ensemble was stopped again";
    // The thread tells its last change just after the state shows it done.
    for (int i = 0; i < 5000 && told.load() != runner.changes(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(told.load(), 4);  // started, progress, stop, finished
    EXPECT_EQ(told.load(), runner.changes());

    // The next one may start; one that throws reports its line.
    const std::optional<long> failing = runner.start(
        [](const ensemble_controls&) -> nlohmann::json { throw raykite_error("no picks matched"); });
    ASSERT_TRUE(failing);
    EXPECT_EQ(*failing, *id + 1);
    const nlohmann::json failed = status_when_not_running(runner);
    EXPECT_EQ(failed["state"], "failed");
    EXPECT_EQ(failed["error"], "no picks matched");
    EXPECT_FALSE(failed.contains("report"));
    runner.on_change({});
}

TEST(EnsembleRunner, EndingTheRunnerStopsAndWaitsForItsEnsemble) {
    std::atomic<bool> saw_stop{false};
    {
        ensemble_runner runner;
        ASSERT_TRUE(runner.start([&saw_stop](const ensemble_controls& controls) {
            while (!controls.stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            saw_stop = true;
            return nlohmann::json::object();
        }));
    }
    EXPECT_TRUE(saw_stop.load());
}

TEST(PageEnsembleRequest, FieldsAreReadAndFaultsRefusedWithOneLine) {
    const page_ensemble_request asked = page_ensemble_request_of(
        {{"models", 5000}, {"chains", 3}, {"seed", 42}, {"burn_in", 0.25}, {"layers", "2,3"},
         {"params", "vt,dz"}});
    EXPECT_EQ(asked.models, 5000u);
    EXPECT_EQ(asked.chains, 3);
    EXPECT_EQ(asked.seed, 42u);
    EXPECT_EQ(asked.burn_in_fraction, 0.25);
    const ensemble_request request = ensemble_request_of(asked, 4);
    EXPECT_EQ(request.parameters.layers, (std::vector<int>{2, 3}));
    EXPECT_TRUE(request.parameters.fit_vt && request.parameters.fit_dz && !request.parameters.fit_vb);
    EXPECT_EQ(request.evaluations, 5000u);
    EXPECT_EQ(request.burn_in_fraction, 0.25);
    // As raykite-curves: every layer named when none is asked for.
    const ensemble_request every = ensemble_request_of(page_ensemble_request_of(nlohmann::json::object()), 3);
    EXPECT_EQ(every.parameters.layers, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(every.parameters.all_layers);

    const struct {
        nlohmann::json body;
        const char* names;
    } faults[] = {
        {nlohmann::json::array(), "an ensemble is asked for"},
        {{{"models", 50}}, "models is a whole number from 100"},
        {{{"models", 1000.5}}, "models is a whole number"},
        {{{"models", "1000"}}, "models is a whole number"},
        {{{"chains", 0}}, "chains is a whole number from 1 to 64"},
        {{{"seed", -1}}, "seed is a whole number from 0"},
        {{{"burn_in", 1.0}}, "burn_in is a share"},
        {{{"layers", 3}}, "layers is given as text"},
        {{{"layers", "two"}}, "two"},
        {{{"params", "vq"}}, "vq"},
        {{{"colour", "red"}}, "unknown field \"colour\""},
    };
    for (const auto& fault : faults) {
        try {
            page_ensemble_request_of(fault.body);
            ADD_FAILURE() << fault.body.dump() << " was taken";
        } catch (const raykite_error& e) {
            const std::string line = e.what();
            EXPECT_NE(line.find(fault.names), std::string::npos) << fault.body.dump() << ": " << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        }
    }
}

// The report the page gets is ensemble_json of run_ensemble with the same request, plus the
// density of the sampled models and their branches.
TEST(PageEnsemble, ReportIsTheSamplersForTheSameRequestWithDensityAndFan) {
    testing_support::scratch_directory scratch;
    const std::string picks = scratch.file("picks.txt");
    // 2 km/s over 1 km on 5 km/s: first arrivals at 0.5 to 8 km.
    std::string text;
    for (int i = 1; i <= 16; ++i) {
        const double x = 0.5 * i;
        const double t = std::min(x / 2.0, x / 5.0 + 2.0 * std::sqrt(0.25 - 0.04));
        text += std::to_string(x) + " " + std::to_string(t) + " 0.005 1\n";
    }
    testing_support::write_text(picks, text);
    live_state state;
    state.model = reference_models::model_of({{2.1f, 2.1f, 1.1f}, {4.8f, 4.8f, 5.0f}});
    state.picks = live_picks{picks, 16};
    state.window.xmin_km = 0.0f;
    state.window.xmax_km = 9.0f;
    page_ensemble_request asked;
    asked.models = 4000;
    asked.chains = 2;
    asked.seed = 5;
    asked.fan_models = 6;
    const nlohmann::json report = page_ensemble(state, asked, {}, {});

    const pick_table table = read_pick_table(picks, default_pick_uncertainty_s);
    const ensemble_result direct =
        run_ensemble(state.model, {0.0f, 0.0f}, table.picks, {}, ensemble_request_of(asked, 2));
    nlohmann::json expected = ensemble_json(direct);
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(report[key], value) << key;

    const nlohmann::json& d = report["density"];
    ASSERT_EQ(d["share"].size(), d["depth_cells"].get<std::size_t>() * d["speed_cells"].get<std::size_t>());
    EXPECT_LE(d["min_speed_kmps"].get<double>(), 2.0);
    EXPECT_GE(d["max_speed_kmps"].get<double>(), 5.0);
    // Every fan curve is a branch of a sampled model reaching the picks' offsets.
    EXPECT_EQ(report["fan_models"], 6);
    ASSERT_FALSE(report["fan"].empty());
    std::set<std::string> names;
    for (const auto& c : report["fan"]) {
        names.insert(c["branch"].get<std::string>());
        ASSERT_EQ(c["x_km"].size(), c["t_s"].size());
        ASSERT_GE(c["x_km"].size(), 2u);
        if (c["branch"] == "direct") {
            // t = x / v1 with v1 within the prior's 1.1 to 3.1 km/s.
            const double x = c["x_km"].back(), t = c["t_s"].back();
            EXPECT_GT(t, x / 3.1);
            EXPECT_LT(t, x / 1.1);
        }
    }
    EXPECT_TRUE(names.contains("direct"));
    EXPECT_TRUE(names.contains("head-2"));
}

}  // namespace
}  // namespace raykite::web
