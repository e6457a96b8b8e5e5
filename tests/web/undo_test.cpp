// Undo and redo against the real raykite: a series of edits of different kinds (velocities,
// an interface, the factor, a thickness, a step of a thickness no field can hold) is undone
// one by one, each time giving back the earlier model bit for bit, then redone; an edit
// from raykite-ctl joins the history.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/web/support/running_web.h"
#include "tests/web/support/web_client.h"

namespace raykite::testing {
namespace {

using nlohmann::json;

class undo_test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(web.ok()) << web.problem();
        client = std::make_unique<web_client>(web);
        ASSERT_TRUE(wait_for([](const json& v) { return v["state"]["sequence"] >= 1; }));
    }

    json view() { return client->view(); }
    template <class Condition>
    bool wait_for(Condition condition) {
        return client->wait_for(condition);
    }
    // Posts a command and waits for the state that shows it carried out.
    void edit(const std::string& name, const std::string& value = "") {
        const std::string problem = client->edit(name, value);
        ASSERT_EQ(problem, "");
    }
    json restore(const char* path) { return client->post(path, json::object()); }
    static std::vector<float> model_of(const json& v) { return web_client::model_of(v); }

    running_web web;
    std::unique_ptr<web_client> client;
};

TEST_F(undo_test, EditsAreUndoneAndRedoneExactly) {
    EXPECT_EQ(restore("/api/undo")["status"], 400);

    std::vector<std::vector<float>> models{model_of(view())};
    std::vector<int> layers{view()["state"]["current_layer"]};
    const auto record = [&] {
        models.push_back(model_of(view()));
        layers.push_back(view()["state"]["current_layer"]);
    };
    edit("layer", "2");  // the model as it was: no entry
    edit("vtop", "2900");
    record();
    edit("vbot", "3333.3");
    record();
    edit("interface-above-up");  // vtop of layer 2 and vbot of layer 1
    record();
    edit("scale");  // both velocities times 1.05
    record();
    edit("layer", "4");
    edit("thickness", "10000");
    record();
    edit("thickness-step", "234");
    edit("thicker");  // 10234 m: six characters, more than the thickness field holds
    record();
    for (std::size_t k = 1; k < models.size(); ++k) EXPECT_NE(models[k], models[k - 1]) << k;
    ASSERT_EQ(view()["history"]["entries"].size(), models.size());

    for (std::size_t k = models.size() - 1; k > 0; --k) {
        SCOPED_TRACE("undo to " + std::to_string(k - 1));
        const json answer = restore("/api/undo");
        ASSERT_EQ(answer["status"], 200) << answer.dump();
        EXPECT_EQ(answer["exact"], true) << answer.dump();
        ASSERT_TRUE(wait_for([&](const json& v) { return model_of(v) == models[k - 1]; }))
            << answer.dump();
        EXPECT_EQ(view()["state"]["current_layer"], layers[k - 1]);
        EXPECT_EQ(view()["history"]["cursor"], k - 1)
            << view()["history"].dump() << view()["state"]["model"].dump();
    }
    EXPECT_EQ(restore("/api/undo")["status"], 400);
    EXPECT_EQ(view()["state"]["steps"]["thickness_increment_km"].get<float>(), 234 * 0.001f);

    for (std::size_t k = 1; k < models.size(); ++k) {
        SCOPED_TRACE("redo to " + std::to_string(k));
        const json answer = restore("/api/redo");
        ASSERT_EQ(answer["status"], 200) << answer.dump();
        EXPECT_EQ(answer["exact"], true) << answer.dump();
        ASSERT_TRUE(wait_for([&](const json& v) { return model_of(v) == models[k]; }))
            << answer.dump();
    }
    EXPECT_EQ(restore("/api/redo")["status"], 400);

    // An edit from another front end after two undos ends the redo part and joins the
    // history with its command.
    ASSERT_EQ(restore("/api/undo")["status"], 200);
    ASSERT_EQ(restore("/api/undo")["status"], 200);
    const program_result ctl =
        run_program(built_program("tools/raykite-ctl"), {"vbot", "6100"}, web.env, "", web.project);
    ASSERT_EQ(ctl.status, 0) << ctl.err;
    ASSERT_TRUE(wait_for([&](const json& v) {
        return v["history"]["entries"].size() == models.size() - 1 &&
               v["history"]["entries"].back()["command"] == "vbot";
    })) << view()["history"].dump();
    EXPECT_EQ(view()["history"]["cursor"], models.size() - 2);
    EXPECT_EQ(restore("/api/redo")["status"], 400);

    std::string why;
    EXPECT_TRUE(web.stop(why)) << why;
}

}  // namespace
}  // namespace raykite::testing
