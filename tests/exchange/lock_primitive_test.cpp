// The lock-and-transfer primitive under failure: a transfer that throws, a write the file
// system refuses, a lock file that cannot be removed, a FIFO or a device in an exchange
// file's place. Whatever fails, no lock file and no open file is left behind, the failure
// is reported and not swallowed, and nothing blocks.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "exchange/exchange_files.h"
#include "exchange/locked_transfer.h"
#include "support/path_field.h"
#include "support/terminal_pipe.h"
#include "tests/common/child_run.h"
#include "tests/common/exchange_scratch.h"

namespace raykite {
namespace {

using namespace raykite::testing;

int open_descriptors() {
    int count = 0;
    DIR* listing = ::opendir("/proc/self/fd");
    while (listing != nullptr && ::readdir(listing) != nullptr) ++count;
    if (listing != nullptr) ::closedir(listing);
    return count;
}

// Writes beyond `bytes` fail with EFBIG while the object lives (SIGXFSZ ignored meanwhile).
class file_size_limit {
  public:
    explicit file_size_limit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~file_size_limit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        ::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit before_{};
    sighandler_t previous_{};
};

TEST(LockPrimitive, ATransferThatThrowsLeavesNoLockAndNoOpenFile) {
    struct row {
        const char* name;
        open_purpose purpose;
        lock_rule on_lock;
    };
    const std::vector<row> rows = {
        {"reader that waits", open_purpose::read, lock_rule::wait},
        {"reader that gives up", open_purpose::read, lock_rule::give_up},
        {"writer", open_purpose::write, lock_rule::wait},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        const std::string path = scratch.file("Vtop");
        write_file(path, "350.0\n");
        exchange_access access;
        access.purpose = r.purpose;
        access.on_lock = r.on_lock;
        const int descriptors = open_descriptors();
        EXPECT_THROW(locked_transfer(
                         path, access,
                         [](std::FILE*) { throw std::runtime_error("the value is refused"); },
                         [](int) {}),
                     std::runtime_error)
            << r.name;
        EXPECT_FALSE(file_exists(path + "_locked")) << r.name << ": the lock would block both sides";
        EXPECT_EQ(open_descriptors(), descriptors) << r.name << ": the exchange file stays open";
        // The next call finds the lock free.
        float value = 0.0f;
        if (r.purpose == open_purpose::read && !file_exists(path + "_locked")) {
            take_crest_speed(value, path_field(path));
            EXPECT_EQ(value, 350.0f) << r.name;
        }
    }
}

TEST(LockPrimitive, AWriteTheFileSystemRefusesIsAnErrorAndTheLockIsGone) {
    scratch_directory scratch;
    const std::string change = scratch.file("change");
    write_file(change, "yes\n");
    std::string failure;
    {
        // The three bytes of "no" and its line end go beyond a limit of 0 bytes: the write
        // of the buffered line fails, at fwrite or at the close that flushes it.
        const file_size_limit limit(0);
        try {
            put_flag(text_field("no", name_width), path_field(change));
        } catch (const raykite_error& error) {
            failure = error.what();
        }
    }
    EXPECT_NE(failure.find("cannot write " + change), std::string::npos)
        << "a change flag left saying yes would have the command carried out again: "
        << failure;
    EXPECT_FALSE(file_exists(change + "_locked"));
}

TEST(LockPrimitive, ALockFileThatCannotBeRemovedIsSaidNotThrownFromTheDestructor) {
    scratch_directory scratch;
    const std::string lock = scratch.file("option_locked");
    sigset_t before;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
    captured_terminal terminal;
    {
        exchange_lock held;
        ASSERT_EQ(held.take(lock, true), 0);
        // A directory with a file in it cannot be unlinked, not even by root.
        std::filesystem::remove(lock);
        std::filesystem::create_directory(lock);
        write_file(lock + "/inside", "");
    }  // a destructor that threw here would end the test program
    const std::string shown = terminal.shown();
    EXPECT_NE(shown.find("cannot remove lock file " + lock), std::string::npos) << shown;
    sigset_t after;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (const int number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
        EXPECT_EQ(sigismember(&after, number), sigismember(&before, number))
            << "signal " << number << " is still held back";
    }
}

volatile sig_atomic_t terminations = 0;
bool lock_there_at_termination = false;
std::string held_lock_path;

// A stop signal held back while a front end holds its lock takes effect once the lock file
// is gone, never before: a program ended with its lock in place would block raykite.
TEST(LockPrimitive, AStopSignalWaitsUntilTheLockIsReleased) {
    scratch_directory scratch;
    held_lock_path = scratch.file("Vtop_locked");
    struct sigaction action {};
    action.sa_handler = [](int) {
        terminations = terminations + 1;
        lock_there_at_termination = ::access(held_lock_path.c_str(), F_OK) == 0;
    };
    struct sigaction before {};
    ::sigaction(SIGTERM, &action, &before);
    terminations = 0;
    {
        exchange_lock held;
        ASSERT_EQ(held.take(held_lock_path, true), 0);
        ::raise(SIGTERM);
        EXPECT_EQ(terminations, 0) << "the signal came while the lock was held";
        held.release();
        EXPECT_EQ(terminations, 1) << "the signal is delivered once the lock is released";
        EXPECT_FALSE(lock_there_at_termination);
    }
    ::sigaction(SIGTERM, &before, nullptr);
}

TEST(LockPrimitive, ALockNoticeIsPartOfTheCommandsTranscript) {
    scratch_directory scratch;
    const std::string path = scratch.file("Vtop");
    write_file(path, "350.0\n");
    write_file(path + "_locked", "");
    terminal_pipe pipe;
    terminal_transcript transcript;
    std::thread other_party([&] {
        if (pipe.wait_for("take_crest_speed, locked, try again,read =")) {
            std::filesystem::remove(path + "_locked");
        }
    });
    float value = 0.0f;
    take_crest_speed(value, path_field(path));
    other_party.join();
    pipe.finish();
    EXPECT_EQ(value, 350.0f);
    EXPECT_NE(std::string(transcript.text()).find(" take_crest_speed, locked, try again,read = " +
                                                  std::to_string(EEXIST) + "\n"),
              std::string::npos)
        << "transcript: " << transcript.text();
}

// Each routine on a path that is not a regular file, in a child that is killed if it blocks.
TEST(LockPrimitive, AFifoOrADeviceInAnExchangeFilesPlaceIsRefusedWithoutBlocking) {
    struct row {
        const char* name;
        std::function<void(const std::string&)> run;
    };
    const std::vector<row> routines = {
        {"take_command", [](const std::string& path) { int v = 0; take_command(v, path); }},
        {"take_stratum_index",
         [](const std::string& path) { int v = 0; take_stratum_index(v, path); }},
        {"take_flag", [](const std::string& path) { bool v = false; take_flag(v, path); }},
        {"take_gain_limit", [](const std::string& path) { float v = 0; take_gain_limit(v, path); }},
        {"put_flag", [](const std::string& path) { put_flag(text_field("no", name_width), path); }},
    };
    struct kind {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string said;
    };
    const std::vector<kind> kinds = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "is a FIFO, not a regular file"},
        {"socket",
         [](const std::string& path) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         "is a socket, not a regular file"},
    };
    for (const kind& k : kinds) {
        for (const row& r : routines) {
            scratch_directory scratch;
            const std::string path = scratch.file("exchange_file");
            k.make(path);
            const std::string answer = run_in_child([&] {
                r.run(path_field(path));
                return std::string("returned");
            });
            EXPECT_EQ(answer.rfind("error: ", 0), 0u) << r.name << " on a " << k.name << ": " << answer;
            EXPECT_NE(answer.find(path + " " + k.said), std::string::npos)
                << r.name << " on a " << k.name << ": " << answer;
            EXPECT_FALSE(file_exists(path + "_locked")) << r.name << " on a " << k.name;
        }
    }
}

TEST(LockPrimitive, AHugeExchangeFileIsReadOnlyAsFarAsItsFirstLine) {
    scratch_directory scratch;
    const std::string path = scratch.file("option");
    write_file(path, "");
    // A sparse file of 4 GB of zero bytes and no line end: no field is that long.
    std::filesystem::resize_file(path, 4ull << 30);
    const std::string answer = run_in_child([&] {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Gathering the file would take 4 GB: with less memory than that it throws.
        const rlimit memory{1ull << 30, 1ull << 30};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        int value = -7;
        take_command(value, path_field(path));
        return std::to_string(value);
    });
    // Zero bytes are no number: the routine says so and keeps the value, after reading at
    // most its line limit rather than gathering 4 GB.
    EXPECT_EQ(answer, "-7");
    EXPECT_FALSE(file_exists(path + "_locked"));
}

}  // namespace
}  // namespace raykite
