// No command outlives the raykite it was posted to: a post left waiting when its raykite
// stops or dies is withdrawn by the front end that made it, or cleared by the next raykite,
// and never carried out by a raykite nobody posted it to. And a command raykite carried
// out is reported as carried out, also when raykite could not publish its state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/unix_time.h"
#include "state/live_state.h"
#include "tests/common/exchange_scratch.h"
#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

class ctl_stale_post : public project_fixture {
  protected:
    void wait_until(const std::function<bool()>& done) const {
        for (int k = 0; k < 20000 && !done(); ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// raykite A stops taking commands (stopped, then killed) while a vtop 5.5 km/s posted to it
// waits; the post is left as each row says; a raykite B started afterwards must not carry
// it out, and says when it cleared one.
TEST_F(ctl_stale_post, ALaterRaykiteCarriesOutNoCommandPostedToAnEarlierOne) {
    struct row {
        const char* name;
        bool poster_killed;   // the front end dies too, so it cannot withdraw the post
        std::string b_says;   // a line of raykite B's, empty for none
    };
    const std::vector<row> rows = {
        {"the front end times out and withdraws its post", false, ""},
        {"the front end is killed after posting", true,
         "is cleared, not carried out"},
    };
    int made = 0;
    for (const row& r : rows) {
        // A project of its own for each row.
        project = scratch.path() + "/project" + std::to_string(++made);
        exchange = project + "/.raykite";
        ASSERT_EQ(ctl({"init", project}).status, 0);
        const float before = saved_top_kmps();
        auto a = start_raykite();
        a->send_signal(SIGSTOP);
        std::unique_ptr<background_program> poster;
        program_result timed_out;
        if (r.poster_killed) {
            poster = std::make_unique<background_program>(
                built_program("tools/raykite-ctl"),
                std::vector<std::string>{"--timeout", "60", "vtop", "5500"}, project_environment(),
                "", project, scratch.path());
            wait_until([&] { return exchange_line("change") == "yes"; });
            ASSERT_EQ(exchange_line("change"), "yes") << r.name;
            // Killed wherever it is but inside a lock of the original exchange files
            // (raykite waits on such a lock, and says how to remove it); it looks at the post
            // note without its lock.
            kill_outside_locks(*poster);
            int status = 0;
            poster->wait_for_exit(10, status);
        } else {
            timed_out = ctl({"--timeout", "1", "vtop", "5500"});
            EXPECT_EQ(timed_out.status, 1) << r.name;
            EXPECT_NE(timed_out.err.find("the post is withdrawn"), std::string::npos)
                << r.name << ": " << timed_out.err;
            EXPECT_EQ(exchange_line("change"), "no") << r.name;
        }
        a->send_signal(SIGKILL);
        int status = 0;
        a->wait_for_exit(10, status);

        auto b = start_raykite();
        // B carries out what is posted to it: the quit, and nothing else.
        const program_result quit = ctl({"--timeout", "60", "quit"});
        EXPECT_EQ(quit.status, 0) << r.name << ": " << quit.err;
        ASSERT_TRUE(b->wait_for_exit(60, status)) << r.name;
        EXPECT_EQ(b->output().find("new Vtop is 5500."), std::string::npos)
            << r.name << ": raykite B carried out a command posted to A:\n" << b->output();
        EXPECT_EQ(saved_top_kmps(), before) << r.name;
        if (!r.b_says.empty()) {
            EXPECT_NE(b->output().find(r.b_says), std::string::npos) << r.name << ":\n"
                                                                     << b->output();
        }
    }
}

// A front end killed within a write of the post note leaves its lock file (a kill -9 cannot
// be held back). raykite removes the lock once it is older than the stale age, saying so,
// starts, and carries out what is posted to it, and nothing posted to an earlier raykite.
TEST_F(ctl_stale_post, ALockOfThePostNoteLeftByAKilledFrontEndKeepsNoRaykiteWaiting) {
    struct row {
        const char* name;
        int lock_age_s;            // how long before raykite starts the front end was killed
        bool posted_to_earlier;    // it had posted a vtop 6000 to an earlier raykite
    };
    const std::vector<row> rows = {
        {"killed a minute ago while it waited on its post to an earlier raykite", 60, true},
        {"killed just now while it posted", 0, false},
    };
    int made = 0;
    for (const row& r : rows) {
        project = scratch.path() + "/project" + std::to_string(++made);
        exchange = project + "/.raykite";
        ASSERT_EQ(ctl({"init", project}).status, 0);
        if (r.posted_to_earlier) {
            live_state earlier;
            earlier.sequence = 1;
            earlier.pid = ::getpid();
            earlier.started_unix_s = unix_now_s();
            earlier.instance = "earlier0";
            earlier.project_dir = project;
            earlier.exchange_dir = exchange;
            earlier.model.nl = 3;
            write_file(exchange_file("state.json"), live_state_text(earlier));
            ASSERT_EQ(post_no_wait({"vtop", "6000"}).status, 0) << r.name;
            ASSERT_EQ(exchange_line("change"), "yes") << r.name;
            ASSERT_EQ(exchange_line("post").rfind("for earlier0 ", 0), 0u) << r.name;
        }
        const std::string lock = exchange + "/post_locked";
        write_file(lock, "");
        std::filesystem::last_write_time(
            lock, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(r.lock_age_s));

        auto raykite = start_raykite();
        const program_result vtop = ctl({"--timeout", "60", "vtop", "5500"});
        EXPECT_EQ(vtop.status, 0) << r.name << ": " << vtop.err;
        EXPECT_EQ(ctl({"--timeout", "60", "quit"}).status, 0) << r.name;
        int status = 0;
        ASSERT_TRUE(raykite->wait_for_exit(60, status)) << r.name;
        const std::string said = raykite->output();
        EXPECT_NE(said.find("the lock file " + lock + " was older than 10 s"), std::string::npos)
            << r.name << ":\n" << said;
        EXPECT_NE(said.find("new Vtop is 5500."), std::string::npos) << r.name << ":\n" << said;
        EXPECT_EQ(said.find("new Vtop is 6000."), std::string::npos)
            << r.name << ": raykite carried out a command posted to an earlier one:\n" << said;
        if (r.posted_to_earlier) {
            EXPECT_NE(said.find("a command posted to an earlier raykite (earlier0: "),
                      std::string::npos)
                << r.name << ":\n" << said;
        }
        EXPECT_TRUE(lock_file_names_in(exchange).empty()) << r.name;
    }
}

// The state names a process that lives but is no raykite (this test): the command is
// never taken, and the front end, at its timeout, takes it back instead of leaving a "yes"
// for whichever raykite starts next.
TEST_F(ctl_stale_post, ACommandNobodyTookIsWithdrawnAtTheTimeout) {
    publish_idle_raykite();
    const program_result r = ctl({"--timeout", "0.5", "vtop-up"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("has not taken command 13 (vtop-up) within the timeout; the post is "
                         "withdrawn"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(exchange_line("change"), "no");
}

// The exchange directory is full: raykite carries the command out but cannot replace its
// state. The front end must say so, not "not carried out" (which would have the user post
// it again and double the edit).
TEST_F(ctl_stale_post, ACommandCarriedOutWhoseStateCannotBeWrittenIsReportedAsCarriedOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string small = scratch.path() + "/small_exchange";
    std::filesystem::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    struct unmount_at_end {
        std::string at;
        ~unmount_at_end() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    for (const auto& entry : std::filesystem::directory_iterator(exchange)) {
        std::filesystem::copy(entry.path(), small + "/" + entry.path().filename().string());
    }
    exchange = small;
    auto raykite = start_raykite();
    const std::optional<live_state> before = read_live_state(small);
    ASSERT_TRUE(before.has_value());
    const int layer = before->current_layer;
    // Fill what is left: the exchange files are rewritten in place, the state is not.
    {
        std::FILE* filler = std::fopen((small + "/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    const program_result r = ctl({"--timeout", "20", "vtop-up"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("raykite carried out command 13 (vtop-up) but could not publish its "
                         "state"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    std::filesystem::remove(small + "/filler");
    // Once there is room again, the state shows the one edit.
    const program_result redraw = ctl({"--timeout", "20", "redraw"});
    EXPECT_EQ(redraw.status, 0) << redraw.err;
    const std::optional<live_state> state = read_live_state(small);
    ASSERT_TRUE(state.has_value());
    // One step up, not two: the front end did not need to post it again.
    EXPECT_FLOAT_EQ(state->model.vt[layer], before->model.vt[layer] + before->steps.vincrement_kmps);
    ASSERT_EQ(ctl({"--timeout", "20", "quit"}).status, 0);
    int status = 0;
    raykite->wait_for_exit(30, status);
}

}  // namespace
}  // namespace raykite::testing
