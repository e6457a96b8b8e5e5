// The history of one raykite-web run: it starts from the raykite of the run, never from the
// last state an ended run left in the file, and its entries follow the run's order, the
// page's pick edits among raykite's models.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/file_output.h"
#include "core/raykite_error.h"
#include "frontend/raykite_process.h"
#include "tests/common/child_run.h"
#include "tests/web/support/running_web.h"
#include "tests/web/support/web_client.h"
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

TEST(ModelHistory, AKilledRunsStateIsNotWhereTheHistoryStarts) {
    web::model_history history;
    live_state killed = example_state(9);
    killed.pid = gone_pid();
    killed.model.dz[1] = 0.9f;
    history.observe(killed);
    EXPECT_TRUE(history.as_json()["entries"].empty()) << history.as_json().dump();

    // A live raykite whose state was written by a process of the same number that started
    // later than the state says (the number taken again) is not it either.
    live_state reused = example_state(10);
    reused.started_unix_s = 1.0;
    history.observe(reused);
    EXPECT_TRUE(history.as_json()["entries"].empty()) << history.as_json().dump();

    history.observe(example_state(1));
    const nlohmann::json h = history.as_json();
    ASSERT_EQ(h["entries"].size(), 1u) << h.dump();
    EXPECT_EQ(h["entries"][0]["sequence"], 1);
}

TEST(ModelHistory, RaykiteWebStartedOverAKilledRunsStateBeginsWithTheNewRaykite) {
    long killed_pid = 0;
    running_web web([&](const std::string& project) {
        // The state a raykite of this project left when it was killed at its state 42, with
        // a first layer of 0.77 km.
        live_state killed = example_state(42);
        killed.pid = killed_pid = gone_pid();
        killed.started_unix_s = unix_now_s() - 60.0;
        killed.project_dir = project;
        killed.exchange_dir = project + "/.raykite";
        killed.model.dz[1] = 0.77f;
        ::mkdir(killed.exchange_dir.c_str(), 0700);
        replace_file(live_state_path(killed.exchange_dir), live_state_text(killed));
    });
    ASSERT_TRUE(web.ok()) << web.problem();
    web_client client(web);
    ASSERT_TRUE(client.wait_for([&](const nlohmann::json& v) {
        return v["state"]["pid"] != killed_pid && !v["history"]["entries"].empty();
    })) << client.view().dump();
    const nlohmann::json start = client.view();
    const nlohmann::json& entries = start["history"]["entries"];
    ASSERT_EQ(entries.size(), 1u) << start["history"].dump();
    EXPECT_EQ(entries[0]["sequence"], start["state"]["sequence"]);
    EXPECT_NE(entries[0]["sequence"], 42);
    const std::vector<float> model = web_client::model_of(start);

    // An edit, then undo: back to the new raykite's model, not the killed run's.
    ASSERT_EQ(client.edit("thicker"), "");
    ASSERT_TRUE(client.wait_for([&](const nlohmann::json& v) { return v["history"]["entries"].size() == 2; }))
        << client.view()["history"].dump();
    EXPECT_EQ(client.post("/api/undo", nlohmann::json::object())["status"], 200);
    ASSERT_TRUE(client.wait_for([&](const nlohmann::json& v) { return v["history"]["cursor"] == 0; }))
        << client.view()["history"].dump();
    EXPECT_EQ(web_client::model_of(client.view()), model);
    std::string why;
    EXPECT_TRUE(web.stop(why)) << why;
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

// A table of one pick at `t_s`, as the page posts it.
nlohmann::json one_pick(double t_s) {
    return nlohmann::json::array({{{"x_km", 0.1}, {"t_s", t_s}, {"uncertainty_s", 0.002}, {"code", 1},
                                   {"shot", 1}, {"receiver", 7}, {"automatic", false}}});
}

// Pick edits and model edits in one order: undo and redo of a pick edit move the cursor
// only across pick edits (a model's step is raykite's, posted by the session); the picks
// of every entry are the table of the edit before it; a model from another front end after
// an undone pick edit drops it; the picks file is read once, for the table before the first
// edit.
TEST(ModelHistory, PickEditsAreEntriesInOrderWithTheModels) {
    web::model_history history;
    EXPECT_THROW(history.record_picks(one_pick(0.5), "before raykite"), raykite_error);
    int told = 0;
    history.on_change([&] { ++told; });
    int reads = 0;
    const auto file = [&] { ++reads; return one_pick(0.1); };
    auto picks_now = [&] { return (*history.picks(file).picks)[0]["t_s"].get<double>(); };
    auto model_state = [](long sequence, float vt2) {
        live_state state = example_state(sequence);
        state.model.vt[2] = vt2;
        state.last_command = live_command{};
        state.last_command->name = "vtop";
        return state;
    };
    auto cursor = [&] { return history.as_json()["cursor"].get<int>(); };
    // What the session does for a model's undo or redo: raykite reaches the model.
    auto restore_model = [&](int direction, live_state reached) {
        ASSERT_FALSE(history.step_picks(direction));
        ASSERT_TRUE(history.start_restore(direction, "L"));
        // The state of the restore's last step, posted under its route lease.
        reached.last_command = live_command{};
        reached.last_command->name = "vtop";
        reached.last_command->route = route_step{"raykite-web", "undo", 1, 1, "L"};
        history.observe(reached);
        history.finish_restore(reached);
    };

    const live_state start = example_state(1);
    history.observe(start);
    EXPECT_EQ(picks_now(), 0.1);
    EXPECT_EQ(history.picks(file).id, 0);
    const web::picks_table moved = history.record_picks(one_pick(0.2), "move");  // entry 1
    const live_state faster = model_state(2, 3.3f);
    history.observe(faster);  // entry 2, the picks of entry 1
    history.record_picks(one_pick(0.3), "delete");  // entry 3
    EXPECT_EQ(told, 2);
    nlohmann::json h = history.as_json();
    ASSERT_EQ(h["entries"].size(), 4u) << h.dump();
    EXPECT_EQ(h["entries"][1]["kind"], "picks");
    EXPECT_EQ(h["entries"][1]["command"], "move");
    EXPECT_EQ(h["entries"][2]["kind"], "model");
    EXPECT_EQ(h["entries"][2]["layers"], nlohmann::json::array({2}));
    EXPECT_EQ(h["entries"][3]["sequence"], 2) << "a pick edit stays at raykite's state";
    EXPECT_EQ(picks_now(), 0.3);

    // Undo all: pick, model, pick; then redo all.
    const auto undone = history.step_picks(-1);
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->command, "delete");
    EXPECT_EQ(undone->now.id, moved.id);
    EXPECT_EQ(cursor(), 2);
    EXPECT_EQ(picks_now(), 0.2);
    restore_model(-1, example_state(3));
    EXPECT_EQ(cursor(), 1);
    EXPECT_EQ(picks_now(), 0.2);
    ASSERT_TRUE(history.step_picks(-1));
    EXPECT_EQ(cursor(), 0);
    EXPECT_EQ(picks_now(), 0.1);
    EXPECT_FALSE(history.step_picks(-1)) << "nothing before the first entry";
    ASSERT_TRUE(history.step_picks(+1));
    EXPECT_EQ(picks_now(), 0.2);
    restore_model(+1, model_state(4, 3.3f));
    EXPECT_EQ(cursor(), 2);
    ASSERT_TRUE(history.step_picks(+1));
    EXPECT_EQ(cursor(), 3);
    EXPECT_EQ(picks_now(), 0.3);
    EXPECT_FALSE(history.step_picks(+1)) << "nothing after the newest entry";
    EXPECT_EQ(told, 6);

    // raykite-ctl takes the model back to the start's while the cursor is on the pick edit
    // after the model's: the cursor goes to the model's entry before (the picks stay the
    // model's), not across the pick edit.
    history.step_picks(-1);
    history.observe(model_state(5, start.model.vt[2]));
    EXPECT_EQ(cursor(), 1);
    EXPECT_EQ(picks_now(), 0.2);
    // Another model from it drops what could be redone; the new entry keeps the picks.
    history.observe(model_state(6, 3.6f));
    h = history.as_json();
    ASSERT_EQ(h["entries"].size(), 3u) << h.dump();
    EXPECT_EQ(h["entries"][2]["kind"], "model");
    EXPECT_EQ(picks_now(), 0.2);
    EXPECT_EQ(h["picks"], moved.id);
    EXPECT_EQ(reads, 1) << "the picks file is read for the first table only";
}

}  // namespace
}  // namespace raykite::testing

namespace raykite::testing {
namespace {

// The state after a command: `name`, as step `step` of the route posted under `lease`
// (empty: a single command of some front end), with layer 2's top velocity `vt2` and, when
// `edited`, layer 3's bottom velocity changed by another front end.
live_state after_command(long sequence, const std::string& name, float vt2, bool edited,
                         const std::string& lease = "", int step = 0) {
    live_state state = example_state(sequence);
    state.model.vt[2] = vt2;
    if (edited) state.model.vb[3] += 0.5f;
    state.last_command = live_command{};
    state.last_command->name = name;
    if (!lease.empty()) state.last_command->route = route_step{"raykite-web", "undo", step, 3, lease};
    return state;
}

// An undo posted while another front end edits (one of the plain protocol, which knows no
// route lease): the undo's own states are not entries, the other front end's edit is one,
// wherever it comes among them.
TEST(ModelHistory, AnotherFrontEndsEditDuringAnUndoIsAnEntryOfItsOwn) {
    struct row {
        const char* name;
        int edit_after_step;  // the foreign edit's state comes after this many undo steps
    };
    const std::vector<row> rows = {{"before the undo's first step", 0},
                                   {"between two of its steps", 1},
                                   {"before its last step", 2}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        web::model_history history;
        const float start_vt2 = example_state(1).model.vt[2];
        history.observe(example_state(1));
        history.observe(after_command(2, "vtop", 3.5f, false));  // the edit the undo takes back
        const std::optional<web::history_entry> target = history.start_restore(-1, "L1");
        ASSERT_TRUE(target);
        EXPECT_EQ(target->sequence, 1);
        long sequence = 2;
        bool edited = false;
        for (int step = 1; step <= 3; ++step) {
            if (step - 1 == r.edit_after_step) {
                edited = true;
                history.observe(after_command(++sequence, "vbot", 3.5f, edited));
            }
            // The undo's steps: layer 2 made current, then its top velocity given back.
            history.observe(after_command(++sequence, step < 3 ? "layer" : "vtop",
                                          step < 3 ? 3.5f : start_vt2, edited, "L1", step));
        }
        history.finish_restore(after_command(sequence, "vtop", start_vt2, edited, "L1", 3));
        const nlohmann::json h = history.as_json();
        std::vector<std::string> commands;
        for (const auto& entry : h["entries"]) commands.push_back(entry["command"]);
        // The start, the vtop undone, the other front end's vbot, and the model the undo
        // ended on, which keeps that vbot: the newest entry.
        EXPECT_EQ(commands, (std::vector<std::string>{"", "vtop", "vbot", "vtop"})) << h.dump();
        EXPECT_EQ(h["cursor"], 3) << h.dump();
    }
}

}  // namespace
}  // namespace raykite::testing
