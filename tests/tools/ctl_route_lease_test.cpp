// The route lease (the exchange file "route"): while another front end's route runs, a
// command or a route of raykite-ctl waits for it and is then refused naming it; a lease
// whose front end or raykite has gone is cleared with one line; a route announces its step
// in the live state; and a front end killed during its route leaves a lease the next one
// clears, naming the model on disk and the way back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/unix_time.h"
#include "frontend/route_lease.h"
#include "model/model_file.h"
#include "tests/common/child_run.h"
#include "state/live_state.h"
#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

class ctl_route_lease : public project_fixture {
  protected:
    // A lease line as a front end running an undo writes it.
    static std::string lease_line(long pid, double taken_unix_s, const std::string& instance) {
        char line[256];
        std::snprintf(line, sizeof line, "raykite-web %ld %.3f %s 0123abcd undo 2 6", pid,
                      taken_unix_s, instance.c_str());
        return line;
    }
    float top_kmps() const { return read_live_state(exchange)->model.vt[1]; }
    std::string instance() const { return read_live_state(exchange)->instance; }
};

TEST_F(ctl_route_lease, WhileAnotherFrontEndsRouteRunsCommandsAndRoutesAreRefusedNamingIt) {
    auto raykite = start_raykite();
    write_model_file(project + "/kept.out", read_live_state(exchange)->model,
                     model_write_mode::replace);
    // This test's own process holds the lease: a front end that runs.
    const std::string held = lease_line(::getpid(), unix_now_s(), instance());
    const float before = top_kmps();
    struct row {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<row> rows = {
        {"a command", {"--timeout", "1", "vtop", "3000"}},
        {"a command not waited for", {"--timeout", "1", "--no-wait", "vtop", "3000"}},
        {"a route", {"--timeout", "1", "restore", project + "/kept.out"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        set_exchange_line("route", held);
        const auto start = std::chrono::steady_clock::now();
        const program_result refused = ctl(r.args);
        const double waited_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("a route runs: raykite-web's undo, step 2 of 6 (process " +
                                   std::to_string(::getpid()) + ")"),
                  std::string::npos)
            << refused.err;
        EXPECT_GE(waited_s, 0.9);  // it waited for the route up to its timeout
        EXPECT_EQ(exchange_line("route"), held);
        EXPECT_EQ(top_kmps(), before);
    }
    // A route that ends while the command waits: the command is carried out after it.
    std::thread ending([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        set_exchange_line("route", "");
    });
    const program_result waited = ctl({"--timeout", "10", "vtop", "3000"});
    ending.join();
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(top_kmps(), 3000.0f * 0.001f);
    ASSERT_EQ(ctl({"--timeout", "30", "quit"}).status, 0);
}

TEST_F(ctl_route_lease, ALeaseOfAGoneFrontEndOrOfAGoneRaykiteIsClearedWithOneLine) {
    auto raykite = start_raykite();
    struct row {
        const char* name;
        long pid;
        std::string instance;
        std::string says;
    };
    const long gone = gone_pid();
    const std::vector<row> rows = {
        {"its front end is gone", gone, instance(),
         "its front end (process " + std::to_string(gone) + ") is gone"},
        {"the raykite it posted to is gone", ::getpid(), "0000dead0000beef",
         "the raykite it posted to (0000dead0000beef) is gone"},
    };
    // No route of these kept its model before it: the line says so, and offers no way back.
    int value = 3000;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        set_exchange_line("route", lease_line(r.pid, unix_now_s(), r.instance));
        value += 100;
        const program_result posted = ctl({"--timeout", "5", "vtop", std::to_string(value)});
        EXPECT_EQ(posted.status, 0) << posted.err;
        EXPECT_NE(posted.err.find("raykite-ctl: the route lease of raykite-web's undo, step 2 of 6 "
                                  "(process " +
                                  std::to_string(r.pid) + ") is cleared: " + r.says +
                                  "; no model before it is kept: "),
                  std::string::npos)
            << posted.err;
        EXPECT_EQ(exchange_line("route"), "");
        EXPECT_EQ(top_kmps(), static_cast<float>(value) * 0.001f);
    }
    ASSERT_EQ(ctl({"--timeout", "30", "quit"}).status, 0);
}

TEST_F(ctl_route_lease, ARestoreIsARouteAnnouncedStepByStepThatKeepsTheModelBeforeIt) {
    auto raykite = start_raykite();
    const layer_model start = read_live_state(exchange)->model;
    write_model_file(project + "/start.out", start, model_write_mode::replace);
    ASSERT_EQ(ctl({"vtop", "1500"}).status, 0);
    ASSERT_EQ(ctl({"layer", "2"}).status, 0);
    ASSERT_EQ(ctl({"vbot", "5500"}).status, 0);
    const layer_model edited = read_live_state(exchange)->model;

    const program_result restored = ctl({"--timeout", "30", "restore", project + "/start.out"});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_NE(restored.out.find("raykite holds the model of " + project + "/start.out exactly"),
              std::string::npos)
        << restored.out;
    const live_state now = *read_live_state(exchange);
    for (int i = 1; i <= start.nl; ++i) {
        EXPECT_EQ(now.model.vt[i], start.vt[i]) << i;
        EXPECT_EQ(now.model.vb[i], start.vb[i]) << i;
    }
    ASSERT_TRUE(now.last_command && now.last_command->route);
    const route_step& step = *now.last_command->route;
    EXPECT_EQ(step.holder, "raykite-ctl");
    EXPECT_EQ(step.kind, "restore");
    EXPECT_GE(step.of, 2);
    EXPECT_EQ(step.step, step.of);
    EXPECT_EQ(exchange_line("route"), "");  // given back
    const program_result shown = ctl({"show"});
    EXPECT_NE(shown.out.find("last command: " + now.last_command->name + ", raykite-ctl's restore, step " +
                             std::to_string(step.of) + " of " + std::to_string(step.of) + "\n"),
              std::string::npos)
        << shown.out;
    layer_model kept;
    read_model_file(project + "/raykite-before-route.out", kept);
    EXPECT_EQ(kept.vt[1], edited.vt[1]);
    EXPECT_EQ(kept.vb[2], edited.vb[2]);
    ASSERT_EQ(ctl({"--timeout", "30", "quit"}).status, 0);
}

TEST_F(ctl_route_lease, AFrontEndKilledDuringItsRouteLeavesALeaseTheNextOneClearsNamingTheModelOnDisk) {
    auto raykite = start_raykite();
    const layer_model start = read_live_state(exchange)->model;
    write_model_file(project + "/start.out", start, model_write_mode::replace);
    for (const char* layer : {"2", "3"}) {
        ASSERT_EQ(ctl({"layer", layer}).status, 0);
        ASSERT_EQ(ctl({"vtop", "7000"}).status, 0);
        ASSERT_EQ(ctl({"vbot", "7500"}).status, 0);
    }
    // The restore goes back through layers 2 and 3 (their values and the steps between).
    // raykite is held still once the lease says step 4, so that the front end is surely
    // killed within its route; then raykite goes on.
    background_program restoring(built_program("tools/raykite-ctl"),
                                 {"--timeout", "30", "restore", project + "/start.out"},
                                 project_environment(), "", project, scratch.path());
    for (int k = 0; k < 20000; ++k) {
        const std::optional<route_lease_note> lease = parse_route_lease(exchange_line("route"));
        if (lease && lease->step >= 4) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // raykite held still, so that the front end is killed within its route.
    raykite->send_signal(SIGSTOP);
    kill_outside_locks(restoring);
    int status = 0;
    restoring.wait_for_exit(10, status);
    raykite->send_signal(SIGCONT);
    ASSERT_NE(exchange_line("route"), "");  // left behind

    // raykite carries out the step posted before the kill, if it had not yet.
    for (int k = 0; k < 10000 && exchange_line("change") == "yes"; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const layer_model held = read_live_state(exchange)->model;
    // A lock of the post note the kill left is removed by raykite once it is 10 s old: the
    // next post may wait that long.
    const program_result next = ctl({"--timeout", "30", "vtop", "3000"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("raykite-ctl: the route lease of raykite-ctl's restore, step "),
              std::string::npos)
        << next.err;
    // What the line says of the model on disk and the one raykite holds is so.
    layer_model disk, kept;
    read_model_file(project + "/raykite.out", disk);
    read_model_file(project + "/raykite-before-route.out", kept);
    const auto is = [](const layer_model& a, const layer_model& b) {
        for (int i = 1; i <= a.nl; ++i) {
            if (a.vt[i] != b.vt[i] || a.vb[i] != b.vb[i] || a.dz[i] != b.dz[i]) return "is not";
        }
        return "is";
    };
    EXPECT_NE(next.err.find("is gone; the model on disk (" + project + "/raykite.out) " +
                            is(disk, kept) + " the model before it"),
              std::string::npos)
        << next.err;
    EXPECT_NE(next.err.find(std::string("; the model raykite holds ") +
                            is(held, kept) + " the model before it"),
              std::string::npos)
        << next.err;
    EXPECT_NE(next.err.find("'raykite-ctl restore " + project + "/raykite-before-route.out'"),
              std::string::npos)
        << next.err;
    EXPECT_EQ(exchange_line("route"), "");
    ASSERT_EQ(ctl({"--timeout", "30", "quit"}).status, 0);
}

}  // namespace
}  // namespace raykite::testing
