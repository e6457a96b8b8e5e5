// The lock rules of the exchange routines against a lock held by another party, and their
// open rules on a missing file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "exchange/exchange_files.h"
#include "exchange/locked_transfer.h"
#include "support/path_field.h"
#include "support/terminal_pipe.h"
#include "tests/common/exchange_scratch.h"

namespace raykite {
namespace {

using namespace raykite::testing;

// A routine run on a path; returns its result as text.
using run_routine = std::function<std::string(const std::string& path)>;

template <class Routine>
run_routine real_routine(Routine routine) {
    return [routine](const std::string& path) {
        float result = -777.0f;
        routine(result, path);
        return free_real(result);
    };
}

template <class Routine>
run_routine integer_routine(Routine routine) {
    return [routine](const std::string& path) {
        int result = -777;
        routine(result, path);
        return std::to_string(result);
    };
}

run_routine flag_routine() {
    return [](const std::string& path) {
        bool result = false;
        take_flag(result, path);
        return std::string(result ? "true" : "false");
    };
}

run_routine put_no() {
    return [](const std::string& path) {
        put_flag(text_field("no", name_width), path);
        return read_file(std::string(trimmed(path)));
    };
}

// Lines of `shown` that are not `line`.
std::vector<std::string> other_lines(const std::string& shown, const std::string& line) {
    std::vector<std::string> others;
    std::istringstream lines(shown);
    for (std::string each; std::getline(lines, each);) {
        if (each != line) others.push_back(each);
    }
    return others;
}

// A file that appears whole, never half-written, without taking its lock.
void appear_whole(const std::string& path, const std::string& content) {
    write_file(path + ".new", content);
    std::filesystem::rename(path + ".new", path);
}

// The other party: takes the lock as the front end does, writes the file, lets go.
void write_under_lock(const std::string& path, const std::string& content) {
    const std::string lock = lock_path_of(path, exchange_path_width);
    while (take_lock(lock) != 0) {
    }
    write_file(path, content);
    release_lock(lock);
}

TEST(ExchangeLocks, GiveUpRoutinesReturnAtOnceWithResultUnchanged) {
    struct row {
        const char* file;
        run_routine run;
        std::string unchanged, shown;
    };
    const std::vector<row> rows = {
        {"Vbot", real_routine(take_base_speed), "-777.", " take_base_speed, result -777.\n"},
        {"Vtop_lower_layer", real_routine(take_crest_speed_below), "-777.", ""},
        {"Vbot_upper_layer", real_routine(take_base_speed_above), "-777.", ""},
        {"thickness_m", real_routine(take_depth_span), "-777.", ""},
        {"thickness_increment_m", integer_routine(take_depth_step), "-777",
         " take_depth_step, result -777\n"},
        {"layer", integer_routine(take_stratum_index), "-777", ""},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        const std::string path = scratch.file(r.file);
        write_file(path, "35\n");
        // The lock path is formed from the path without the blanks of its field.
        write_file(path + "_locked", "");
        captured_terminal terminal;
        EXPECT_EQ(r.run(path_field(path)), r.unchanged) << r.file;
        EXPECT_EQ(terminal.shown(), r.shown) << r.file;
        EXPECT_TRUE(file_exists(path + "_locked")) << "the other party's lock is kept";
        EXPECT_EQ(read_file(path), "35\n");
    }
}

TEST(ExchangeLocks, WaitRoutinesWaitUntilTheOtherPartyLetsGo) {
    struct row {
        const char* file;
        run_routine run;
        std::string content, notice, expected, echo;
    };
    const std::vector<row> rows = {
        {"Vtop", real_routine(take_crest_speed), "350.0\n",
         "take_crest_speed, locked, try again,read =", "350.", ""},
        {"VbotNtop_factor", real_routine(take_speed_scale), "1.1\n",
         "take_speed_scale,locked, try again,read =", "1.1", ""},
        {"Vincrement", real_routine(take_speed_step), "50.0\n",
         "take_speed_step,locked, try again,read =", "50.", " take_speed_step, result 50."},
        {"clip", real_routine(take_gain_limit), "12.5\n", "", "12.5", ""},
        {"option", integer_routine(take_command), "13\n", "", "13", ""},
        {"change", flag_routine(), "yes\n", "", "true", ""},
        {"change", put_no(), "yes\n", "", "no\n", ""},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        const std::string path = scratch.file(r.file);
        write_file(path, r.content);
        write_file(path + "_locked", "");
        const std::string notice_line =
            r.notice.empty() ? "" : " " + r.notice + " " + std::to_string(EEXIST);
        std::atomic<bool> let_go{false};
        terminal_pipe terminal;
        std::thread other_party([&] {
            if (r.notice.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } else {
                terminal.wait_for(notice_line + "\n");
            }
            let_go = true;
            ::unlink((path + "_locked").c_str());
        });
        const std::string result = r.run(path_field(path));
        const bool returned_after_let_go = let_go;
        other_party.join();
        const std::string shown = terminal.finish();
        EXPECT_TRUE(returned_after_let_go) << r.file << " did not wait for the lock";
        EXPECT_EQ(result, r.expected) << r.file;
        const auto others = other_lines(shown, notice_line);
        EXPECT_EQ(others,
                  r.echo.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.echo})
            << r.file;
        if (!r.notice.empty()) {
            EXPECT_NE(shown.find(notice_line), std::string::npos) << r.file;
        }
        EXPECT_EQ(lock_files_in(scratch.path()), 0) << r.file;
    }
}

// take_crest_speed and take_gain_limit pause a second, with the lock released, after
// failing to open their file: the other party can take the lock and write the file during
// the first pause, so exactly one round of open notices is printed.
TEST(ExchangeLocks, PausesOnAMissingFileWithTheLockReleased) {
    struct row {
        const char* file;
        run_routine run;
        std::string shown_before_pause, expected;
    };
    const std::string missing = std::to_string(ENOENT);
    const std::vector<row> rows = {
        {"Vtop", real_routine(take_crest_speed),
         " take_crest_speed, err_msg= " + missing + "\n take_crest_speed, counter= 1\n", "350."},
        {"clip", real_routine(take_gain_limit), " take_gain_limit, err_msg= " + missing + "\n",
         "12.5"},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        const std::string path = scratch.file(r.file);
        terminal_pipe terminal;
        std::thread front_end([&] {
            terminal.wait_for(r.shown_before_pause);
            write_under_lock(path, r.expected == "350." ? "350.0\n" : "12.5\n");
        });
        const auto start = std::chrono::steady_clock::now();
        const std::string result = r.run(path_field(path));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        front_end.join();
        EXPECT_EQ(result, r.expected) << r.file;
        EXPECT_EQ(terminal.finish(), r.shown_before_pause) << r.file;
        EXPECT_GE(elapsed, std::chrono::seconds(1)) << r.file << " did not pause";
        EXPECT_EQ(lock_files_in(scratch.path()), 0) << r.file;
    }
}

// The other routines retry a missing file after a short sleep, printing their open notice
// once for the wait.
// The file appears without its lock taken: a give-up routine would give up on a lock held by
// the writer (next test).
TEST(ExchangeLocks, OtherRoutinesRetryAMissingFileAfterAShortSleep) {
    struct row {
        const char* file;
        run_routine run;
        std::string notice, expected, echo;
        std::string content = "7\n";
    };
    const std::vector<row> rows = {
        {"layer", integer_routine(take_stratum_index),
         " take_stratum_index,,locked, try again,read = 0", "7", ""},
        {"Vbot", real_routine(take_base_speed), " take_base_speed,locked, try again,read = 0",
         "0.7", " take_base_speed, result 0.7"},
        {"Vbot_upper_layer", real_routine(take_base_speed_above),
         " take_base_speed_above,locked, try again,read = 0", "0.7", ""},
        {"thickness_m", real_routine(take_depth_span), " take_depth_span,locked,again,read= 0",
         "0.7", ""},
        {"thickness_increment_m", integer_routine(take_depth_step),
         " take_depth_step,locked, try again,read = 0", "1", " take_depth_step, result 1"},
        {"Vtop_lower_layer", real_routine(take_crest_speed_below), "", "0.7", ""},
        {"option", integer_routine(take_command), "", "7", ""},
        {"change", put_no(), " put_flag, err_message= " + std::to_string(ENOENT), "no\n", "",
         "yes\n"},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        const std::string path = scratch.file(r.file);
        terminal_pipe terminal;
        std::thread front_end([&] {
            if (r.notice.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } else {
                terminal.wait_for(r.notice + "\n");
            }
            appear_whole(path, r.content);
        });
        const std::string result = r.run(path_field(path));
        front_end.join();
        const std::string shown = terminal.finish();
        EXPECT_EQ(result, r.expected) << r.file;
        EXPECT_EQ(other_lines(shown, r.notice),
                  r.echo.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.echo})
            << r.file;
        EXPECT_EQ(lock_files_in(scratch.path()), 0) << r.file;
    }
}

// A give-up routine retrying a missing file stops as soon as it finds the lock taken.
TEST(ExchangeLocks, GiveUpRoutineRetryingAMissingFileStopsAtATakenLock) {
    scratch_directory scratch;
    const std::string path = scratch.file("Vbot");
    const std::string lock = lock_path_of(path, exchange_path_width);
    const std::string notice = " take_base_speed,locked, try again,read = 0";
    terminal_pipe terminal;
    std::thread front_end([&] {
        terminal.wait_for(notice + "\n");
        while (take_lock(lock) != 0) {
        }
    });
    float result = 4.5f;
    take_base_speed(result, path_field(path));
    front_end.join();
    EXPECT_EQ(result, 4.5f);
    EXPECT_EQ(other_lines(terminal.finish(), notice),
              std::vector<std::string>{" take_base_speed, result 4.5"});
    EXPECT_TRUE(file_exists(lock));  // the front end's, still held
    release_lock(lock);
}

// Times of `lines` in `shown`.
std::size_t count_of(const std::string& shown, const std::string& line) {
    std::size_t count = 0;
    for (std::size_t at = shown.find(line); at != std::string::npos; at = shown.find(line, at + 1))
        ++count;
    return count;
}

// Only a lock held by the other side is waited for; any other failure to create it stops
// with one line naming the lock file, for the wait and the give-up routines alike.
TEST(ExchangeLocks, ALockThatCannotBeCreatedStopsNamingTheLockFile) {
    const std::vector<std::pair<const char*, run_routine>> rows = {
        {"Vtop", real_routine(take_crest_speed)},
        {"Vbot", real_routine(take_base_speed)},
        {"option", integer_routine(take_command)},
        {"change", put_no()},
    };
    for (const auto& [file, run] : rows) {
        scratch_directory scratch;
        const std::string path = scratch.file(std::string("gone/") + file);
        captured_terminal terminal;
        try {
            run(path_field(path));
            ADD_FAILURE() << file << ": no error for a lock in a missing directory";
        } catch (const raykite_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "cannot create the lock file " + path + "_locked: " + std::strerror(ENOENT));
        }
        EXPECT_EQ(terminal.shown(), "") << file;
    }
}

// A lock left behind by a killed program: the notice is printed once for the whole wait,
// the stale lock is reported once with the way to clear it, and the wait sleeps between
// tries instead of spinning.
TEST(ExchangeLocks, AStaleLockIsReportedOnceAndWaitedForWithoutSpinning) {
    scratch_directory scratch;
    const std::string path = scratch.file("Vtop");
    const std::string lock = path + "_locked";
    write_file(path, "350.0\n");
    write_file(lock, "");
    const utimbuf long_ago{::time(nullptr) - 60, ::time(nullptr) - 60};
    ASSERT_EQ(::utime(lock.c_str(), &long_ago), 0);
    const std::string notice =
        " take_crest_speed, locked, try again,read = " + std::to_string(EEXIST) + "\n";
    const std::string stale = " the lock file " + lock + " is older than 10 s; if no program " +
                              "is using it, remove it with 'raykite-ctl unlock'\n";
    terminal_pipe terminal;
    std::thread other_party([&] {
        terminal.wait_for(stale);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::unlink(lock.c_str());
    });
    float result = 0.0f;
    double cpu_s = 0.0;
    std::thread waiting([&] {
        take_crest_speed(result, path_field(path));
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    });
    waiting.join();
    other_party.join();
    const std::string shown = terminal.finish();
    EXPECT_EQ(result, 350.0f);
    EXPECT_EQ(count_of(shown, notice), 1u) << shown.substr(0, 400);
    EXPECT_EQ(count_of(shown, stale), 1u) << shown.substr(0, 400);
    EXPECT_EQ(shown.size(), notice.size() + stale.size()) << shown.substr(0, 400);
    // Half a second of waiting in 2 ms sleeps costs a few milliseconds of processor time;
    // spinning would cost all of it.
    EXPECT_LT(cpu_s, 0.25) << "the wait spun on the lock";
}

TEST(LockProtocol, LockPathOfTheFieldWithoutItsBlanks) {
    struct row {
        std::string path, lock;
    };
    const std::string long_path = "/" + std::string(252, 'p');  // 253 characters
    const std::vector<row> rows = {
        {text_field("/x/Vtop", path_width), "/x/Vtop_locked"},
        {"/x/option", "/x/option_locked"},
        {long_path, (long_path + "_locked").substr(0, exchange_path_width)},  // cut lock name
        // Only the first 255 characters of the field are the path.
        {long_path + "beyond the field", long_path + "be"},
    };
    for (const row& r : rows) EXPECT_EQ(lock_path_of(r.path, exchange_path_width), r.lock);
}

TEST(LockProtocol, LockIsExclusiveEmptyAndPrivate) {
    scratch_directory scratch;
    const std::string lock = scratch.file("option_locked");
    EXPECT_EQ(take_lock(lock), 0);
    EXPECT_EQ(take_lock(lock), EEXIST);
    struct stat info {};
    ASSERT_EQ(::stat(lock.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    release_lock(lock);
    EXPECT_FALSE(file_exists(lock));
    // A lock already removed by someone else counts as released.
    release_lock(lock);
    // A missing directory is a failed creation like any other.
    EXPECT_NE(take_lock(scratch.file("no/such/dir_locked")), 0);
}

TEST(LockProtocol, LockThatCannotBeRemovedStopsWithTheLockName) {
    scratch_directory scratch;
    // A non-empty directory in the lock's place can never be unlinked.
    const std::string lock = scratch.file("change_locked");
    std::filesystem::create_directories(lock + "/inside");
    try {
        release_lock(lock);
        ADD_FAILURE() << "no error for a lock that cannot be removed";
    } catch (const raykite_error& error) {
        EXPECT_NE(std::string(error.what()).find(lock), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace raykite
