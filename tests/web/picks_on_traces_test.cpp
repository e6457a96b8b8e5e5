// Picks on the traces, server side, against the real raykite on the example project: the
// picks file as the page reads it, the automatic picker over the trace panel, an edit that
// becomes an entry of the history, and a save that replaces the file whole with the
// history's table and starts raykite again, with the window it showed, so that it reads the
// new picks.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/web/support/running_web.h"
#include "tests/web/support/web_client.h"

namespace raykite::testing {
namespace {

using nlohmann::json;

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class picks_on_traces_test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(web.ok()) << web.problem();
        client = std::make_unique<web_client>(web);
        ASSERT_TRUE(client->wait_for([](const json& v) { return v["state"]["sequence"] >= 1; }));
    }
    running_web web;
    std::unique_ptr<web_client> client;
};

TEST_F(picks_on_traces_test, ReadsAutoPicksSavesWholeAndRestartsRaykite) {
    const json read = client->get("/api/picks");
    ASSERT_EQ(read["status"], 200) << read.dump();
    EXPECT_EQ(read["file"], web.project + "/picks.txt");
    EXPECT_EQ(read["id"], 0) << "the file's table, before any edit";
    EXPECT_EQ(read["saved"], true);
    json picks = read["picks"];
    ASSERT_EQ(picks.size(), 40u);
    EXPECT_DOUBLE_EQ(picks[0]["x_km"].get<double>(), 0.2);
    EXPECT_DOUBLE_EQ(picks[0]["t_s"].get<double>(), 0.1172);
    EXPECT_TRUE(picks[0]["shot"].is_null());
    EXPECT_EQ(picks[0]["automatic"], false);

    // The panel: 120 traces from 0.2 km every 0.1 km. Every trace with an onset is at a
    // trace's offset; one trace near a time gives its onset within the window asked.
    const json all = client->post("/api/autopick", json::object());
    ASSERT_EQ(all["status"], 200) << all.dump();
    ASSERT_GT(all["onsets"].size(), 100u);
    for (const json& onset : all["onsets"]) {
        const double trace = (onset["x_km"].get<double>() - 0.2) / 0.1;
        EXPECT_NEAR(trace, std::round(trace), 1e-4) << onset;
        EXPECT_GT(onset["uncertainty_s"].get<double>(), 0.0);
    }
    const json one = client->post("/api/autopick", {{"x_km", 0.51}, {"t_s", 0.29}, {"half_s", 0.05}});
    ASSERT_EQ(one["status"], 200) << one.dump();
    ASSERT_EQ(one["onsets"].size(), 1u) << one.dump();
    EXPECT_NEAR(one["onsets"][0]["x_km"].get<double>(), 0.5, 1e-6);
    EXPECT_NEAR(one["onsets"][0]["t_s"].get<double>(), 0.29, 0.05);

    // raykite's window panned away from its configuration's: it comes back with it.
    ASSERT_EQ(client->edit("pan right"), "");
    const json window = client->view()["state"]["window"];
    EXPECT_NE(window["xmin_km"].get<double>(), 0.0) << window;

    // Edited: one moved, one deleted, one automatic pick with its stations added.
    const long pid_before = client->view()["state"]["pid"];
    picks[1]["t_s"] = 0.3;
    picks[1]["uncertainty_s"] = 0.02;
    picks.erase(2);
    picks.push_back({{"x_km", 0.25}, {"t_s", 0.15}, {"uncertainty_s", 0.004}, {"code", 2},
                     {"shot", 1}, {"receiver", 7}, {"automatic", true}});
    const json edited = client->post("/api/picks/edit", {{"picks", picks}, {"command", "three edits"}});
    ASSERT_EQ(edited["status"], 200) << edited.dump();
    EXPECT_EQ(edited["picks"], picks);
    const json history = client->get("/api/history");
    EXPECT_EQ(history["entries"].back()["kind"], "picks") << history.dump();
    EXPECT_EQ(history["entries"].back()["command"], "three edits");
    EXPECT_EQ(history["picks"], edited["id"]);
    EXPECT_EQ(client->get("/api/picks")["saved"], false) << "edited, not saved";
    const json saved = client->post("/api/picks", json::object());
    ASSERT_EQ(saved["status"], 200) << saved.dump();
    EXPECT_EQ(saved["picks"], 40);
    ASSERT_TRUE(saved["restart_s"].is_number()) << saved.dump();
    EXPECT_GT(saved["restart_s"].get<double>(), 0.0);
    const std::string text = file_text(web.project + "/picks.txt");
    EXPECT_TRUE(text.starts_with("0.2 0.1172 0.05 0\n0.5 0.3 0.02 0\n1.1 0.5928 0.05 0\n")) << text;
    EXPECT_TRUE(text.ends_with("\n0.25 0.15 0.004 2                        / shot 1 receiver 7 automatic\n"))
        << text;
    // The new raykite read the file: its state names 40 picks, and the page reads back what
    // it saved.
    ASSERT_TRUE(client->wait_for([&](const json& v) {
        return v["state"]["pid"] != pid_before && v["state"]["picks"]["count"] == 40;
    })) << client->get("/api/view").dump().substr(0, 600) << "\n"
        << file_text(web.project + "/.raykite/state.json").substr(0, 300);
    const json shown = client->view()["state"]["window"];
    for (const char* edge : {"xmin_km", "xmax_km", "tmin_s", "tmax_s"}) {
        EXPECT_NEAR(shown[edge].get<double>(), window[edge].get<double>(), 1e-3) << edge;
    }
    const json again = client->get("/api/picks");
    EXPECT_EQ(again["picks"], picks) << again["picks"].dump();
    EXPECT_EQ(again["saved"], true);

    // A pick raykite cannot take is refused: the history's table and the file stay as they
    // were.
    json bad = picks;
    bad[0]["uncertainty_s"] = 0.0;
    const json refused = client->post("/api/picks/edit", {{"picks", bad}, {"command", "bad"}});
    EXPECT_EQ(refused["status"], 400);
    EXPECT_NE(refused.dump().find("pick 1: the uncertainty must be above 0"), std::string::npos)
        << refused.dump();
    EXPECT_EQ(client->get("/api/picks")["picks"], picks);
    EXPECT_EQ(client->post("/api/picks", json::object())["status"], 200);
    EXPECT_EQ(file_text(web.project + "/picks.txt"), text);
}

}  // namespace
}  // namespace raykite::testing
