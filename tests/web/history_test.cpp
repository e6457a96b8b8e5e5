// The history of one raykite-web run: it starts from the raykite of the run, never from the
// last state an ended run left in the file, and its entries follow the run's order.
#include <gtest/gtest.h>

#include "tests/web/support/web_fixture.h"
#include "web/model_history.h"

namespace raykite::testing {
namespace {

TEST(ModelHistory, StartsFromTheRunningRaykiteNotAnEndedRunsFile) {
    web::model_history history;
    // The file an earlier run left: its state 2, ended, with a thicker first layer.
    live_state old_run = example_state(2);
    old_run.pid += 100000;
    old_run.ended = true;
    old_run.model.dz[1] = 0.9f;
    history.observe(old_run);
    EXPECT_TRUE(history.as_json()["entries"].empty());
    EXPECT_FALSE(history.step(-1));

    // The new run's states 1 and 2: the start, then an edit.
    live_state first = example_state(1);
    history.observe(first);
    live_state second = example_state(2);
    second.model.vt[2] = 3.1f;
    second.last_command = live_command{};
    second.last_command->name = "vtop";
    history.observe(second);
    const nlohmann::json h = history.as_json();
    ASSERT_EQ(h["entries"].size(), 2u) << h.dump();
    EXPECT_EQ(h["entries"][0]["sequence"], 1);
    EXPECT_EQ(h["entries"][1]["sequence"], 2);
    EXPECT_EQ(h["entries"][1]["command"], "vtop");
    EXPECT_EQ(h["cursor"], 1);
    // Undo goes to the new run's start, not to the ended run's model.
    const auto back = history.step(-1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sequence, 1);
    EXPECT_EQ(back->model.dz[1], first.model.dz[1]);
}

// A long session: the history keeps its newest entries only, in order, and an undo still
// goes to the model before the live one.
TEST(ModelHistory, KeepsOnlyTheNewestEntriesOfALongSession) {
    web::model_history history;
    const int edits = 470;
    for (int k = 1; k <= edits; ++k) {
        live_state state = example_state(k);
        state.model.vt[2] = 3.0f + 0.001f * static_cast<float>(k);
        if (k > 1) {
            state.last_command = live_command{};
            state.last_command->name = "vtop";
        }
        history.observe(state);
    }
    const nlohmann::json h = history.as_json();
    ASSERT_EQ(h["entries"].size(), web::history_limit);
    EXPECT_EQ(h["entries"].front()["sequence"], edits - static_cast<int>(web::history_limit) + 1);
    EXPECT_EQ(h["entries"].back()["sequence"], edits);
    EXPECT_EQ(h["cursor"], web::history_limit - 1);
    const auto back = history.step(-1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sequence, edits - 1);
    EXPECT_EQ(back->model.vt[2], 3.0f + 0.001f * static_cast<float>(edits - 1));
}

}  // namespace
}  // namespace raykite::testing
