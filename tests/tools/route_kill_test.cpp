// raykite killed (kill -9) at each step of a route of six commands, a fit's and an undo's:
// the front end posting the route learns that raykite died and names the model on disk,
// which is truly the one on disk; and the raykite started afterwards carries out none of the
// route's commands, which were posted to the one that died. Each step of each route is cut
// RAYKITE_ROUTE_KILL_REPEATS times (20 by default).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/raykite_error.h"
#include "exchange/post_note.h"
#include "frontend/model_route.h"
#include "frontend/raykite_process.h"
#include "frontend/route_lease.h"
#include "frontend/route_posting.h"
#include "model/model_file.h"
#include "state/live_state.h"
#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

int repeats() {
    const char* given = std::getenv("RAYKITE_ROUTE_KILL_REPEATS");
    return given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 20;
}

bool same(const layer_model& a, const layer_model& b) { return model_differences(a, b).empty(); }

layer_model with_layers_2_and_3(layer_model model, float scale) {
    for (const int i : {2, 3}) {
        model.vt[i] *= scale;
        model.vb[i] *= scale;
    }
    return model;
}

// "fit": layers 2 and 3 fitted, by the nearest texts of the fields, as a fit's values are
// posted; "undo": back to a model raykite held, exactly, as the page's undo posts it.
class route_kill : public project_fixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(route_kill, ACutShortRouteNamesTheModelOnDiskAndNoLaterRaykiteCarriesItOn) {
    const std::string kind = GetParam();
    int made = 0, routes_cut = 0, carried_out_by_later = 0, reported = 0;
    for (int step = 1; step <= 6; ++step) {
        for (int attempt = 0; attempt < repeats(); ++attempt) {
            SCOPED_TRACE(kind + ": kill at step " + std::to_string(step) + ", attempt " +
                         std::to_string(attempt));
            project = scratch.path() + "/project" + std::to_string(++made);
            exchange = project + "/.raykite";
            ASSERT_EQ(ctl({"init", project}).status, 0);
            auto a = start_raykite();
            const live_state start = running_raykite(project, exchange);
            // Layers 2 and 3 move: by a tenth up for the fit; for the undo, to a model made
            // of field texts, as every model raykite held since its start is.
            const float inc = start.steps.thickness_increment_km;
            const layer_model target =
                kind == "fit" ? with_layers_2_and_3(start.model, 1.1f)
                              : plan_model_route(start.model, start.current_layer, inc,
                                                 with_layers_2_and_3(start.model, 0.9f))
                                    .reached;
            std::string route_error;
            bool route_done = false;
            layer_model planned_end;
            std::thread poster([&] {
                try {
                    route_lease lease(project, exchange, kind == "fit" ? "raykite-ctl" : "raykite-web",
                                      kind, 30.0);
                    if (kind == "fit") {
                        const model_route route =
                            plan_model_route(start.model, start.current_layer, inc, target);
                        planned_end = route.reached;
                        if (route.commands.size() != 6) {
                            route_error = "the fit's route has " +
                                          std::to_string(route.commands.size()) + " commands";
                            return;
                        }
                        post_route(lease, start.model, route.commands, 30.0);
                    } else {
                        planned_end = target;
                        // Ending on layer 3: layer 2, vtop, vbot, layer 3, vtop, vbot.
                        const posted_restore undone = post_restore(lease, target, 3, 30.0);
                        if (undone.route.commands.size() != 6) {
                            route_error = "the undo's route has " +
                                          std::to_string(undone.route.commands.size()) +
                                          " commands";
                            return;
                        }
                    }
                    route_done = true;
                } catch (const raykite_error& error) {
                    route_error = error.what();
                }
            });
            // Killed once the step's command is posted; meanwhile the model after each step
            // is noted from the live state, as an independent record of the route's models.
            std::set<std::string> tokens;
            std::map<int, layer_model> after_step;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (static_cast<int>(tokens.size()) < step &&
                   std::chrono::steady_clock::now() < until) {
                const post_note note = parse_post_note(exchange_line(std::string(post_file_name)));
                if (note.what == post_note::kind::pending) tokens.insert(note.token);
                try {
                    const std::optional<live_state> now = read_live_state(exchange);
                    if (now && now->last_command && now->last_command->route) {
                        after_step[now->last_command->route->step] = now->model;
                    }
                } catch (const raykite_error&) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            a->send_signal(SIGKILL);
            int status = 0;
            a->wait_for_exit(10, status);
            poster.join();
            ASSERT_EQ(route_error.find("route has"), std::string::npos) << route_error;
            if (!route_done) ++routes_cut;
            EXPECT_FALSE(route_done);
            EXPECT_NE(route_error.find("died"), std::string::npos) << route_error;

            // The report names the model on disk; it is the one on disk.
            layer_model disk;
            read_model_file(project + "/raykite.out", disk);
            std::smatch named;
            const std::regex cut("cut short at step ([0-9]),");
            const std::regex after("the model on disk \\([^)]*\\) is the model after step ([0-9]) of 6");
            ASSERT_TRUE(std::regex_search(route_error, named, cut)) << route_error;
            EXPECT_GE(std::stoi(named[1]), step) << route_error;
            if (route_error.find("is the model before the " + kind) != std::string::npos) {
                ++reported;
                EXPECT_TRUE(same(disk, start.model)) << route_error;
            } else if (route_error.find("is the model after the whole " + kind) !=
                       std::string::npos) {
                ++reported;
                EXPECT_TRUE(same(disk, planned_end)) << route_error;
            } else if (std::regex_search(route_error, named, after)) {
                ++reported;
                const int k = std::stoi(named[1]);
                if (after_step.count(k) != 0) {
                    EXPECT_TRUE(same(disk, after_step[k])) << route_error;
                }
                EXPECT_FALSE(same(disk, start.model)) << route_error;
            } else {
                ADD_FAILURE() << "the model on disk is not named: " << route_error;
            }
            const std::string before = project + "/" + std::string(route_before_file_name);
            EXPECT_NE(route_error.find("'raykite-ctl restore " + before + "'"), std::string::npos)
                << route_error;
            layer_model kept;
            read_model_file(before, kept);
            EXPECT_TRUE(same(kept, start.model));

            auto b = start_raykite();
            const std::optional<live_state> first = read_live_state(exchange);
            ASSERT_TRUE(first.has_value());
            EXPECT_FALSE(first->last_command.has_value());
            EXPECT_TRUE(same(first->model, disk));
            ASSERT_EQ(ctl({"--timeout", "30", "quit"}).status, 0);
            b->wait_for_exit(30, status);
            // B's own lines: the quit's and, at most, the note of a post it cleared.
            const std::string out = b->output();
            if (out.find("new Vtop is") != std::string::npos ||
                out.find("new Vbot is") != std::string::npos ||
                out.find("prior to layer change") != std::string::npos) {
                ++carried_out_by_later;
                ADD_FAILURE() << "raykite B carried out a command of the route:\n" << out;
            }
        }
    }
    EXPECT_EQ(carried_out_by_later, 0);
    EXPECT_EQ(reported, routes_cut);
    std::printf("route_kill %s: %d routes cut short, %d reported with the model on disk named, "
                "%d commands carried out by a later raykite\n",
                kind.c_str(), routes_cut, reported, carried_out_by_later);
}

INSTANTIATE_TEST_SUITE_P(FitAndUndo, route_kill, ::testing::Values("fit", "undo"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
}  // namespace raykite::testing
