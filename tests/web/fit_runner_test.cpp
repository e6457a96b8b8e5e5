// The fit runner: one fit at a time on its own thread, the caller never waiting for it; a
// second fit while one runs is refused; a finished fit is taken once when accepted and
// dropped when refused; a fit that throws reports its error.
#include "web/fit_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/raykite_error.h"

namespace raykite::web {
namespace {

// Polls every 10 ms up to 500 times, about 5 s, and gives null on timeout so that a stuck fit
// fails the test instead of hanging it.
nlohmann::json status_when_not_running(const fit_runner& runner) {
    for (int i = 0; i < 500; ++i) {
        const nlohmann::json status = runner.status();
        if (status["state"] != "running") return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

TEST(FitRunner, OneFitAtATimeOnItsOwnThreadTakenOnceWhenAccepted) {
    fit_runner runner;
    EXPECT_EQ(runner.status()["state"], "none");
    // Declared after the runner, so it is destroyed first: if an ASSERT returns early, the broken
    // promise wakes the waiting fit before the runner goes.
    std::promise<void> release;
    // A shared_future can be copied along with the lambda, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    const auto began = std::chrono::steady_clock::now();
    const std::optional<long> first = runner.start([released] {
        // Holds the fit in the running state until the test releases it, so the checks made
        // meanwhile do not race with its end. Were start() to run the fit on the caller's thread,
        // this wait would never return.
        released.wait();
        live_fit fit;
        fit.picks_file = "picks.txt";
        fit.route.commands = {{command_id::vtop, "2100.0"}, {command_id::thicker, ""}};
        return fit;
    });
    ASSERT_TRUE(first);
    // The caller has its answers while the fit runs.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    EXPECT_EQ(runner.status()["state"], "running");
    EXPECT_FALSE(runner.start([] { return live_fit{}; })) << "a second fit is refused";
    EXPECT_FALSE(runner.accept(*first)) << "nothing to accept while it runs";
    EXPECT_FALSE(runner.refuse(*first));

    release.set_value();
    const nlohmann::json done = status_when_not_running(runner);
    ASSERT_TRUE(done.is_object());
    EXPECT_EQ(done["state"], "done");
    EXPECT_EQ(done["id"], *first);
    EXPECT_EQ(done["picks_file"], "picks.txt");
    // A command is listed as its name, a space and its argument, as in "vtop 2100.0"; thicker
    // shows its name alone.
    EXPECT_EQ(done["commands"], (nlohmann::json{"vtop 2100.0", "thicker"}));
    EXPECT_TRUE(done["report"].contains("parameters"));
    EXPECT_GE(done["seconds"].get<double>(), 0.0);

    // A wrong id is turned down without using up the finished fit, which the next call still
    // takes.
    EXPECT_FALSE(runner.accept(*first + 1)) << "only the latest fit";
    const std::optional<live_fit> taken = runner.accept(*first);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->picks_file, "picks.txt");
    EXPECT_FALSE(runner.accept(*first)) << "taken once";
    EXPECT_FALSE(runner.refuse(*first));
    // The refusal attempted after acceptance leaves the state as it was.
    EXPECT_EQ(runner.status()["state"], "accepted");
}

TEST(FitRunner, ARefusedFitIsDroppedAndAFailedOneSaysWhy) {
    fit_runner runner;
    const std::optional<long> first = runner.start([] { return live_fit{}; });
    ASSERT_TRUE(first);
    ASSERT_EQ(status_when_not_running(runner)["state"], "done");
    EXPECT_TRUE(runner.refuse(*first));
    EXPECT_EQ(runner.status()["state"], "refused");
    EXPECT_FALSE(runner.accept(*first)) << "a refused fit cannot be posted";

    // The return type is spelled out because a lambda that only throws would be deduced as void.
    const std::optional<long> second =
        runner.start([]() -> live_fit { throw raykite_error("fit: no pick matches a branch"); });
    ASSERT_TRUE(second);
    EXPECT_GT(*second, *first);
    const nlohmann::json failed = status_when_not_running(runner);
    EXPECT_EQ(failed["state"], "failed");
    // The exception thrown in the fit ends up as text in the status, and the runner goes on
    // answering.
    EXPECT_EQ(failed["error"], "fit: no pick matches a branch");
    EXPECT_FALSE(failed.contains("report"));
    EXPECT_FALSE(runner.accept(*second));
}

}  // namespace
}  // namespace raykite::web
