// The Fit button's server side against the real raykite on the example project: a fit runs
// on the server's worker while the live view and commands are answered; its report gives the
// misfit before and after and every change; refusing it posts nothing; accepting it posts the
// values, lowers the misfit of the live view and is one entry of the history, which undo
// takes back exactly. The program's own points come as raykite-curves writes them.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/programs.h"
#include "tests/web/support/running_web.h"
#include "tests/web/support/web_client.h"

namespace raykite::testing {
namespace {

using nlohmann::json;

class fit_test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(web.ok()) << web.problem();
        client = std::make_unique<web_client>(web);
        ASSERT_TRUE(client->wait_for([](const json& v) { return v["state"]["sequence"] >= 1; }));
    }

    // Starts a fit and waits for it to end; its last status, or an answer without "state"
    // (read with value(): a const json's [] of a missing key is undefined).
    json fit(const json& request) {
        const json started = client->post("/api/fit", request);
        if (started["status"] != 200) return started;
        for (int i = 0; i < 1200; ++i) {
            const json status = client->get("/api/fit");
            if (status["id"] == started["id"] && status["state"] != "running") return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return json{{"error", "the fit did not end"}};
    }

    running_web web;
    std::unique_ptr<web_client> client;
};

TEST_F(fit_test, ReportRefusalAndAcceptance) {
    for (const json& bad : {json{{"layers", "0"}}, json{{"layers", "1,x"}}, json{{"params", "vp"}},
                            json{{"layers", 2}}, json{{"why", "x"}},
                            json{{"constraints", "fixed=1.dz"}},
                            json{{"constraints", {"bound=1.vt:9:1"}}}}) {
        EXPECT_EQ(client->post("/api/fit", bad)["status"], 400) << bad;
    }
    const json start = client->view();
    const double rms_before = start["misfit"]["rms_s"];
    const long sequence = start["state"]["sequence"];

    // Refused: nothing reaches raykite.
    const json first = fit({{"layers", "3,4"}, {"params", "vt,vb,dz"},
                            {"constraints", {"fixed=4.dz", "map=3.dz,3.vt:5"}}});
    ASSERT_EQ(first.value("state", ""), "done") << first.dump();
    const json& report = first["report"];
    // The page's constraints reach the fit: layer 4's thickness held, the map of the pair.
    for (const json& p : report["parameters"]) {
        if (p["layer"] == 4 && p["param"] == "dz") {
            EXPECT_TRUE(p["held"].get<bool>()) << p;
            EXPECT_EQ(p["end"], p["start"]) << p;
        }
    }
    EXPECT_EQ(report["chi2_map"]["delta_chi2"].size(), 5u) << report.dump();
    EXPECT_LT(report["after"]["rms_s"].get<double>(), report["before"]["rms_s"].get<double>());
    EXPECT_FALSE(report["before"]["branches"].empty());
    EXPECT_EQ(report["parameters"].size(), 6u) << report.dump();
    for (const json& p : report["parameters"]) {
        EXPECT_TRUE(p["layer"] == 3 || p["layer"] == 4) << p;
        // Every value but the one held has an error of its own.
        EXPECT_EQ(p["standard_error"].get<double>() > 0.0, !p["held"].get<bool>()) << p;
    }
    EXPECT_FALSE(first["commands"].empty());
    EXPECT_EQ(client->post("/api/fit/refuse", {{"id", first["id"]}})["status"], 200);
    EXPECT_EQ(client->post("/api/fit/accept", {{"id", first["id"]}})["status"], 409);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // two of raykite's polls
    EXPECT_EQ(client->view()["state"]["sequence"], sequence) << "a refused fit posted something";

    // Accepted: the values reach raykite and the page's misfit falls.
    const json second = fit(json::object());  // no layers named: all of them jointly
    ASSERT_EQ(second.value("state", ""), "done") << second.dump();
    EXPECT_EQ(second["report"]["parameters"][0]["layer"], 1);
    EXPECT_EQ(second["report"]["parameters"].back()["layer"], start["state"]["model"]["nl"])
        << second["report"].dump();
    const json accepted = client->post("/api/fit/accept", {{"id", second["id"]}});
    ASSERT_EQ(accepted["status"], 200) << accepted.dump();
    EXPECT_EQ(accepted["refused"], false);
    EXPECT_EQ(accepted["posted"], second["commands"]);
    EXPECT_TRUE(accepted["not_as_posted"].empty()) << accepted.dump();
    EXPECT_LT(accepted["misfit"]["rms_s"].get<double>(), rms_before);
    ASSERT_TRUE(client->wait_for([&](const json& v) {
        return v["misfit"]["rms_s"].get<double>() < rms_before &&
               v["history"]["entries"].back()["command"] == "fit";
    })) << client->view()["history"].dump();
    EXPECT_EQ(client->view()["history"]["entries"].size(), 2u)
        << "the fit's commands make one entry: " << client->view()["history"].dump();

    // Undo gives back the model before the fit exactly.
    const json undone = client->post("/api/undo", json::object());
    ASSERT_EQ(undone["status"], 200) << undone.dump();
    EXPECT_EQ(undone["exact"], true) << undone.dump();
    EXPECT_TRUE(client->wait_for(
        [&](const json& v) { return web_client::model_of(v) == web_client::model_of(start); }));
    std::string why;
    EXPECT_TRUE(web.stop(why)) << why;
}

TEST_F(fit_test, TheLiveViewAndCommandsAreAnsweredWhileAFitRuns) {
    const json started = client->post("/api/fit", {{"layers", "1,2,3,4"}});
    ASSERT_EQ(started["status"], 200) << started.dump();
    // Whatever the fit's progress, the server answers at once and never runs two fits.
    const json again = client->post("/api/fit", {{"layers", "4"}});
    const json status = client->get("/api/fit");
    // The first fit still running now was running when the second was asked for.
    if (status["state"] == "running" && status["id"] == started["id"]) {
        EXPECT_EQ(again["status"], 409) << again.dump();
    }
    // A second fit taken means the first had ended.
    if (again["status"] == 200) {
        EXPECT_NE(again["id"], started["id"]) << again.dump();
    }
    EXPECT_FALSE(client->view().is_null());
    EXPECT_EQ(client->edit("redraw"), "");
    // The next fit starts once that one has ended.
    const json last = fit(json{{"layers", "4"}, {"params", "dz"}});
    EXPECT_EQ(last.value("state", ""), "done") << last.dump();
    std::string why;
    EXPECT_TRUE(web.stop(why)) << why;
}

// The curves download's program points: the sweep raykite runs for the live model, as
// raykite-curves prints it for the saved model (the example's current layer is its last, so
// every layer is swept in both).
TEST_F(fit_test, ProgramPointsAreTheSweepOfRaykite) {
    const json v = client->view();
    ASSERT_EQ(v["state"]["current_layer"], v["state"]["model"]["nl"]);
    const auto reply = client->client->Get("/api/points.csv", client->headers());
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    const program_result curves =
        run_program(built_program("tools/raykite-curves"), {"--csv", web.project + "/raykite.out"});
    ASSERT_EQ(curves.status, 0) << curves.err;
    std::istringstream served(reply->body), printed(curves.out);
    std::string line, expected;
    std::getline(served, line);
    EXPECT_EQ(line, "ila,p_s_per_km,x_km,t_s,tred_s");
    std::getline(printed, expected);
    std::size_t points = 0;
    while (std::getline(served, line)) {
        ASSERT_TRUE(std::getline(printed, expected)) << "more points than raykite-curves";
        // The first four columns; the reduced time is the fifth.
        ASSERT_EQ(line.substr(0, line.rfind(',')), expected) << "point " << points;
        ++points;
    }
    EXPECT_FALSE(std::getline(printed, expected)) << "fewer points than raykite-curves";
    EXPECT_GT(points, 100u);
    std::string why;
    EXPECT_TRUE(web.stop(why)) << why;
}

}  // namespace
}  // namespace raykite::testing
