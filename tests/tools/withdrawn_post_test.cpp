// The real raykite, with this test as the front end: raykite's look at "change" has seen a
// posted "yes" while the front end holds the post note's lock, as its withdraw does. raykite
// must not take the command before the withdraw has given the lock back; then it finds the
// post withdrawn, does not carry it out, and says so; the model stays as it was.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "state/live_state.h"
#include "tests/common/exchange_scratch.h"
#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

// Events of the exchange directory: lock files made and removed.
class lock_watch {
  public:
    explicit lock_watch(const std::string& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_DELETE);
    }
    ~lock_watch() { ::close(fd_); }
    lock_watch(const lock_watch&) = delete;
    lock_watch& operator=(const lock_watch&) = delete;

    // Waits, up to `seconds`, until the file `name` is made and then removed.
    bool made_and_removed(const std::string& name, double seconds) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds));
        bool made = false;
        while (std::chrono::steady_clock::now() < until) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t size = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name == event->name) {
                    if (event->mask & IN_CREATE) made = true;
                    if ((event->mask & IN_DELETE) && made) return true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

  private:
    int fd_;
};

class withdrawn_post : public project_fixture {};

TEST_F(withdrawn_post, APostWithdrawnAfterRaykitesLookIsNotCarriedOut) {
    struct row {
        const char* name;
        bool with_note;  // a post to the running raykite by name; else of the plain protocol
    };
    const std::vector<row> rows = {
        {"posted to the running raykite", true},
        {"posted by the plain protocol", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const float before = saved_top_kmps();
        auto raykite = start_raykite();
        const std::optional<live_state> state = read_live_state(exchange);
        ASSERT_TRUE(state);
        const std::string note = r.with_note ? "for " + state->instance + " 0123456789abcdef" : "";
        set_exchange_line("post", note);
        set_exchange_line("option", "13");
        // The front end holds the lock of "change" while it writes "yes", so that every look
        // of raykite's that the watch sees comes after the "yes"; then it holds the note's
        // lock, as its withdraw does.
        const std::string change_lock = exchange_file("change_locked");
        const std::string post_lock = exchange_file("post_locked");
        write_file(change_lock, "");
        write_file(post_lock, "");
        lock_watch watch(exchange);
        set_exchange_line("change", "yes");
        std::remove(change_lock.c_str());
        ASSERT_TRUE(watch.made_and_removed("change_locked", 30))
            << "raykite did not look at change";
        // raykite has seen "yes". The withdraw, as a front end makes it under the note's
        // lock: a "yes" whose note is still its own becomes "no", and the note is emptied.
        write_file(change_lock, "");
        const bool waiting = exchange_line("change") == "yes" && exchange_line("post") == note;
        if (waiting) set_exchange_line("change", "no");
        std::remove(change_lock.c_str());
        if (waiting) set_exchange_line("post", "");
        std::remove(post_lock.c_str());
        EXPECT_TRUE(waiting) << "raykite took the command while the front end held the note's "
                                "lock: change says "
                             << exchange_line("change") << ", the note " << exchange_line("post");

        const program_result quit = ctl({"--timeout", "60", "quit"});
        EXPECT_EQ(quit.status, 0) << quit.err;
        int status = 0;
        ASSERT_TRUE(raykite->wait_for_exit(60, status));
        if (!waiting) continue;
        EXPECT_NE(raykite->output().find("command 13 (vtop-up) was withdrawn by the front end "
                                         "that posted it before raykite took it; it is not "
                                         "carried out"),
                  std::string::npos)
            << raykite->output();
        EXPECT_EQ(saved_top_kmps(), before) << "raykite carried out the withdrawn vtop-up";
    }
}

}  // namespace
}  // namespace raykite::testing
