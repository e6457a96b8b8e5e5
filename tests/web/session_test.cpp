// The session of raykite-web without its HTTP server: undo and redo take the real raykite
// back and forth through the history bit for bit; requests the session cannot carry out are
// refused with the kind of error the server turns into its status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/raykite_error.h"
#include "state/live_state.h"
#include "frontend/raykite_process.h"
#include "frontend/route_posting.h"
#include "tests/common/programs.h"
#include "tests/common/scratch_directory.h"
#include "web/routes.h"
#include "web/web_session.h"

namespace raykite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the real raykite in the background on a copy of the basic example and calls the session
// directly, with no HTTP in between. SetUp makes the exchange files, starts raykite, waits until
// it runs, and only then creates the session and records the first state. Tests change the model
// through edit, which posts past the session, or through the session's own calls. The history
// learns of a new model state only when observe is called, so it has to follow each change.
// TearDown asks raykite to quit and expects a clean exit status.
class web_session_test : public ::testing::Test {
  protected:
    void SetUp() override {
        project = scratch.file("project");
        exchange = project + "/.raykite";
        fs::copy(std::string(RAYKITE_SOURCE_DIR) + "/examples/basic", project,
                 fs::copy_options::recursive);
        // The null device of PGPLOT discards the plots, so raykite needs no display here.
        const environment env{{"RAYKITE", project},
                              {"RAYKITE_INVISIBLE", exchange},
                              {"PGPLOT_DEV", "/null"}};
        ASSERT_EQ(
            run_program(built_program("tools/raykite-ctl"), {"init", "--exchange-only", project},
                        env)
                .status,
            0);
        fs::create_directory(scratch.file("logs"));
        raykite = std::make_unique<background_program>(built_program("driver/raykite"),
                                                       std::vector<std::string>{}, env,
                                                       "picks.txt\n", project, scratch.file("logs"));
        // Observing needs the state of a running raykite, so the start is awaited, for at most 60
        // seconds.
        await_running_raykite(project, exchange,
                              std::chrono::steady_clock::now() + std::chrono::seconds(60));
        session = std::make_unique<web::web_session>(web::session_places{project, exchange, 30.0});
        // Makes the starting model the first entry of the history; without it the first edit would
        // have nothing to be undone to.
        observe();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when an assertion stopped SetUp, and then raykite may not
        // have been started.
        if (!raykite) return;
        post_and_wait(exchange, find_command("quit")->number, std::nullopt, 30.0);
        int status = -1;
        EXPECT_TRUE(raykite->wait_for_exit(60.0, status));
        EXPECT_EQ(status, 0) << raykite->errors();
    }

    // What the server's state watch does with every new state.
    live_state observe() {
        const live_state state = running_raykite(project, exchange);
        session->history().observe(state);
        return state;
    }
    // Posts a command as raykite's other users do and waits up to 30 seconds for the reply; no
    // reply fails the test just as a refusal does. The name must be in the command table, since
    // the pointer found is used at once. A value is passed on only if the command has a value
    // file, so for "scale" it is ignored.
    live_state edit(const std::string& name, const std::string& value = "") {
        const command_spec* command = find_command(name);
        std::optional<command_value> given;
        if (!command->value_file.empty()) given = {{std::string(command->value_file), value}};
        const std::optional<live_state> reply =
            post_and_wait(exchange, command->number, given, 30.0);
        EXPECT_TRUE(reply && !reply->last_command->refused) << name << " " << value;
        return observe();
    }
    // Puts vt, vb and dz of each layer in one row, layers counted from 1, so three layers give
    // nine values. Vectors compare without tolerance, and models with different numbers of layers
    // differ by length alone.
    static std::vector<float> layers_of(const live_state& state) {
        std::vector<float> values;
        for (int k = 1; k <= state.model.nl; ++k) {
            values.insert(values.end(), {state.model.vt[k], state.model.vb[k], state.model.dz[k]});
        }
        return values;
    }

    // Members are destroyed in reverse order: the session first, then raykite, and the scratch
    // directory last, so the files outlast both of their users.
    scratch_directory scratch;
    std::string project, exchange;
    std::unique_ptr<background_program> raykite;
    std::unique_ptr<web::web_session> session;
};

TEST_F(web_session_test, UndoAndRedoGiveBackEachModelBitForBit) {
    std::vector<live_state> states{observe()};
    edit("layer", "2");  // the same model: no entry of its own
    states.push_back(edit("vtop", "2900.0"));
    states.push_back(edit("scale"));
    edit("layer", "3");
    states.push_back(edit("thickness", "1234"));
    // Neighbouring models must differ, or an undo that did nothing would pass the comparisons
    // below.
    for (std::size_t k = 1; k < states.size(); ++k) {
        ASSERT_NE(layers_of(states[k]), layers_of(states[k - 1])) << k;
    }

    // Four states were kept, so k runs 3, 2, 1 and the undos land on states 2, 1 and 0.
    for (std::size_t k = states.size() - 1; k > 0; --k) {
        SCOPED_TRACE("undo to " + std::to_string(k - 1));
        const json answer = session->restore(-1);
        EXPECT_EQ(answer["direction"], "undo");
        EXPECT_EQ(answer["exact"], true) << answer.dump();
        // Observes the restored state as the server's watch would. The history must recognise it
        // and not record it as a new edit, or the redos further down would be lost.
        const live_state now = observe();
        EXPECT_EQ(layers_of(now), layers_of(states[k - 1]));
        // The layer comes back too: the thickness was changed on layer 3, but the state before it
        // was taken on layer 2, so the first undo has to return there.
        EXPECT_EQ(now.current_layer, states[k - 1].current_layer);
    }
    try {
        session->restore(-1);
        ADD_FAILURE() << "an undo past the first model was carried out";
    } catch (const raykite_error& error) {
        EXPECT_EQ(error.kind(), error_kind::refused);
        EXPECT_STREQ(error.what(), "nothing to undo");
    }
    for (std::size_t k = 1; k < states.size(); ++k) {
        SCOPED_TRACE("redo to " + std::to_string(k));
        EXPECT_EQ(session->restore(+1)["exact"], true);
        EXPECT_EQ(layers_of(observe()), layers_of(states[k]));
    }
    // An edit after an undo drops what could have been redone.
    session->restore(-1);
    // The undone state is observed before the next edit, so that the edit is recorded as following
    // it.
    observe();
    edit("vbot", "4100.0");
    try {
        session->restore(+1);
        ADD_FAILURE() << "a redo past the newest model was carried out";
    } catch (const raykite_error& error) {
        EXPECT_EQ(error.kind(), error_kind::refused);
    }
}

// Member pointers let one loop drive four different calls. Bodies that are wrong in themselves
// give the kind refused; a well-formed id for which no finished fit exists gives conflict.
TEST_F(web_session_test, RequestsItCannotCarryOutAreRefusedWithTheirKind) {
    const struct {
        const char* what;
        json (web::web_session::*call)(const json&);
        json body;
        error_kind kind;
        std::string message;
    } refusals[] = {
        {"fit of an array", &web::web_session::start_fit, json::array(), error_kind::refused,
         "a fit is asked for as"},
        {"fit, unknown field", &web::web_session::start_fit, {{"colour", "red"}},
         error_kind::refused, "unknown field \"colour\""},
        {"fit, layers as number", &web::web_session::start_fit, {{"layers", 2}},
         error_kind::refused, "layers is given as text"},
        {"fit of a layer not there", &web::web_session::start_fit, {{"layers", "9"}},
         error_kind::refused, "layer 9 is not one of the"},
        {"fit, unknown parameter", &web::web_session::start_fit, {{"params", "zz"}},
         error_kind::refused, ""},
        {"accept without id", &web::web_session::accept_fit, json::object(), error_kind::refused,
         "a fit is accepted as {\"id\": N}"},
        {"accept a fit never run", &web::web_session::accept_fit, {{"id", 7}},
         error_kind::conflict, "no finished fit numbered 7 to accept"},
        {"refuse a fit never run", &web::web_session::refuse_fit, {{"id", 7}},
         error_kind::conflict, "no finished fit of that number to refuse"},
        {"pick edit without its command", &web::web_session::edit_picks,
         {{"picks", json::array()}}, error_kind::refused, "a pick edit is"},
        {"pick edit, an empty command", &web::web_session::edit_picks,
         {{"picks", json::array()}, {"command", ""}}, error_kind::refused, "1 to 200 characters"},
        {"pick edit, no uncertainty", &web::web_session::edit_picks,
         {{"picks", {{{"x_km", 1.0}, {"t_s", 0.5}, {"uncertainty_s", 0.0}, {"code", 1}}}},
          {"command", "set"}},
         error_kind::refused, "pick 1: the uncertainty must be above 0"},
        {"pick edit, a code not whole", &web::web_session::edit_picks,
         {{"picks", {{{"x_km", 1.0}, {"t_s", 0.5}, {"uncertainty_s", 0.01}, {"code", 1.5}}}},
          {"command", "set"}},
         error_kind::refused, "pick 1: the code must be a whole number"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        try {
            (session.get()->*r.call)(r.body);
            ADD_FAILURE() << "carried out";
        } catch (const raykite_error& error) {
            EXPECT_EQ(error.kind(), r.kind);
            // An empty expected message is found in any text, so for the unknown parameter only
            // the kind of error is checked.
            EXPECT_NE(std::string(error.what()).find(r.message), std::string::npos)
                << error.what();
        }
    }
    // None of the refused fit requests may have started a fit on its way to the error.
    EXPECT_EQ(session->fit_status()["state"], "none");
    // The one entry is the starting model recorded in SetUp.
    EXPECT_EQ(session->history().as_json()["entries"].size(), 1u) << "a refused edit was recorded";
}

// Pick edits between model edits: undo takes each back in turn, the picks table exactly
// (x, t, uncertainty, code, stations, the automatic mark) and raykite's model bit for bit,
// and redo makes them again; a pick edit posts nothing to raykite.
TEST_F(web_session_test, PickEditsAndModelEditsAreUndoneAndRedoneInTheirOrder) {
    const std::string file = project + "/picks.txt";
    // tables and models grow together: index k in both describes history entry k, with entry 0 as
    // the start. An edit of one kind repeats the last value of the other, so the expected picks
    // and model of each entry can be looked up directly.
    std::vector<json> tables{session->picks(file)["picks"]};
    ASSERT_EQ(tables[0].size(), 40u);
    std::vector<std::vector<float>> models{layers_of(observe())};
    // Changes a copy of the latest table and posts all of it, not just the difference. No observe
    // follows, because the session records a pick edit itself.
    auto pick_edit = [&](const std::string& command, const std::function<void(json&)>& change) {
        json picks = tables.back();
        change(picks);
        const json answer = session->edit_picks({{"picks", picks}, {"command", command}});
        EXPECT_EQ(answer["picks"], picks) << command << ": the table as posted";
        tables.push_back(answer["picks"]);
        models.push_back(models.back());
    };
    // Here edit already observes the new state, which is what makes the history entry.
    auto model_edit = [&](const std::string& name, const std::string& value) {
        models.push_back(layers_of(edit(name, value)));
        tables.push_back(tables.back());
    };
    pick_edit("move", [](json& p) {
        p[3]["t_s"] = 0.3125;
        p[3]["automatic"] = false;
    });
    model_edit("vtop", "2900.0");
    // The new pick has stations and the automatic mark as well, so a redo that restored only
    // position and time would be noticed.
    pick_edit("add", [](json& p) {
        p.push_back({{"x_km", 0.25}, {"t_s", 0.15}, {"uncertainty_s", 0.004}, {"code", 2},
                     {"shot", 1}, {"receiver", 7}, {"automatic", true}});
    });
    pick_edit("delete", [](json& p) { p.erase(0); });
    model_edit("scale", "");

    // One step to entry `to` from the one beside it: a pick edit's posts nothing to raykite.
    auto restored = [&](int direction, std::size_t to) {
        // Read before the restore, so that it can be compared with the number afterwards.
        const long sequence = observe().sequence;
        // An undo to entry `to` starts from the entry above it, a redo from the one below. Equal
        // models on both sides mean that the step was a pick edit. For example, the undo to 4
        // compares models 4 and 5, which the scale edit separates, so it is a model step; the undo
        // to 3 compares 3 and 4, which are equal around the delete, so it is a picks step.
        const bool picks = models[to] == models[to + (direction < 0 ? 1 : -1)];
        const json answer = session->restore(direction);
        EXPECT_EQ(answer["exact"], true) << answer.dump();
        EXPECT_EQ(answer["kind"], picks ? "picks" : "model");
        EXPECT_EQ(session->picks(file)["picks"], tables[to]);
        const live_state now = observe();
        EXPECT_EQ(layers_of(now), models[to]);
        if (picks) {
            EXPECT_EQ(now.sequence, sequence) << "a pick's undo or redo reached raykite";
        }
    };
    for (std::size_t k = tables.size() - 1; k > 0; --k) {
        SCOPED_TRACE("undo to " + std::to_string(k - 1));
        restored(-1, k - 1);
    }
    EXPECT_THROW(session->restore(-1), raykite_error);
    for (std::size_t k = 1; k < tables.size(); ++k) {
        SCOPED_TRACE("redo to " + std::to_string(k));
        restored(+1, k);
    }
    // Undo and redo only move through the history: after five steps in each direction it still has
    // its six entries, the start and five edits.
    EXPECT_EQ(session->history().as_json()["entries"].size(), tables.size());
}

TEST_F(web_session_test, AFitIsAcceptedOnceAndJoinsTheHistory) {
    const live_state start = observe();
    session->start_fit({{"layers", "2"}, {"params", "vt"}});
    try {
        session->start_fit({{"layers", "2"}});
        // The first fit may already have ended; then the second one runs instead.
    } catch (const raykite_error& error) {
        EXPECT_EQ(error.kind(), error_kind::conflict);
    }
    json status = session->fit_status();
    // Polls up to 600 times, 100 ms apart, so a fit gets about a minute before the test fails on
    // its state.
    for (int i = 0; i < 600 && status["state"] == "running"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = session->fit_status();
    }
    ASSERT_EQ(status["state"], "done") << status.dump();
    // The id is taken from the status, since either of the two fits started above may be the one
    // that finished.
    const json accepted = session->accept_fit({{"id", status["id"]}});
    EXPECT_EQ(accepted["refused"], false) << accepted.dump();
    const live_state fitted = observe();
    // Makes sure the fit moved the model, without which the undo at the end would prove nothing.
    EXPECT_NE(layers_of(fitted), layers_of(start));
    try {
        session->accept_fit({{"id", status["id"]}});
        ADD_FAILURE() << "a fit was accepted twice";
    } catch (const raykite_error& error) {
        EXPECT_EQ(error.kind(), error_kind::conflict);
    }
    // A single undo leads back to the start, so accepting the fit made exactly one entry and the
    // second attempt none.
    EXPECT_EQ(session->restore(-1)["exact"], true);
    EXPECT_EQ(layers_of(observe()), layers_of(start));
}

// A second row for a method and path would never be reached.
TEST(web_routes, EachMethodAndPathHasOneRow) {
    std::vector<std::string> seen;
    for (const web::route& row : web::routes()) {
        // The method is part of the key, so one path may have a GET row and a POST row, but not
        // two of the same method.
        const std::string key = (row.method == web::http_method::get ? "GET " : "POST ") +
                                std::string(row.path);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), key), 0) << key;
        EXPECT_NE(row.handler, nullptr) << key;
        seen.push_back(key);
    }
    // An empty table would pass the loop, so one route is looked up by name.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "POST /api/undo"), seen.end());
}

}  // namespace
}  // namespace raykite::testing
