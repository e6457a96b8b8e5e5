// raykite killed (kill -9) at each step of a route of six commands: the front end posting
// the route learns that raykite died, and the raykite started afterwards carries out none of
// the route's commands, which were posted to the one that died. Each step is tried a few
// times here (RAYKITE_ROUTE_KILL_REPEATS sets how many, for a longer run by hand).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/raykite_error.h"
#include "exchange/post_note.h"
#include "state/live_state.h"
#include "frontend/route_posting.h"
#include "model/model_file.h"
#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

class route_kill : public project_fixture {};

int repeats() {
    const char* given = std::getenv("RAYKITE_ROUTE_KILL_REPEATS");
    return given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 2;
}

TEST_F(route_kill, NoCommandOfARouteCutShortByAKillIsCarriedOutByTheNextRaykite) {
    const std::vector<route_command> route = {{command_id::vtop, "3100"}, {command_id::vbot, "4100"},
                                              {command_id::vtop, "3200"}, {command_id::vbot, "4200"},
                                              {command_id::vtop, "3300"}, {command_id::vbot, "4300"}};
    int made = 0;
    int carried_out_by_later = 0, routes_cut = 0;
    for (int step = 1; step <= static_cast<int>(route.size()); ++step) {
        for (int attempt = 0; attempt < repeats(); ++attempt) {
            SCOPED_TRACE("kill at step " + std::to_string(step) + ", attempt " +
                         std::to_string(attempt));
            project = scratch.path() + "/project" + std::to_string(++made);
            exchange = project + "/.raykite";
            ASSERT_EQ(ctl({"init", project}).status, 0);
            auto a = start_raykite();
            std::string route_error;
            bool route_done = false;
            std::thread poster([&] {
                try {
                    post_route(exchange, route, 30.0);
                    route_done = true;
                } catch (const raykite_error& error) {
                    route_error = error.what();
                }
            });
            // Killed once the step's command is posted: its token is in the "post" note.
            std::set<std::string> tokens;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (static_cast<int>(tokens.size()) < step &&
                   std::chrono::steady_clock::now() < until) {
                const post_note note = parse_post_note(exchange_line(std::string(post_file_name)));
                if (note.what == post_note::kind::pending) tokens.insert(note.token);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            a->send_signal(SIGKILL);
            int status = 0;
            a->wait_for_exit(10, status);
            poster.join();
            if (!route_done) ++routes_cut;
            EXPECT_NE(route_error.find("died"), std::string::npos) << route_error;
            EXPECT_NE(route_error.find("commands was cut short at "), std::string::npos)
                << route_error;

            auto b = start_raykite();
            const std::optional<live_state> first = read_live_state(exchange);
            ASSERT_TRUE(first.has_value());
            ASSERT_EQ(ctl({"--timeout", "30", "quit"}).status, 0);
            b->wait_for_exit(30, status);
            // B's own lines: the quit's and, at most, the note of a post it cleared.
            const std::string out = b->output();
            if (out.find("new Vtop is") != std::string::npos ||
                out.find("new Vbot is") != std::string::npos) {
                ++carried_out_by_later;
                ADD_FAILURE() << "raykite B carried out a command of the route:\n" << out;
            }
        }
    }
    EXPECT_EQ(carried_out_by_later, 0);
    std::printf("route_kill: %d routes cut short, %d commands carried out by a later raykite\n",
                routes_cut, carried_out_by_later);
}

}  // namespace
}  // namespace raykite::testing
