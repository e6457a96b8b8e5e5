/*
 * Reports the state of the exchange files and lists or removes files whose names end in "_locked".
 * find_locks scans both directories and gives each such file an age from its modification time;
 * show_status and remove_stale_locks both work from that list. The status also shows the first
 * lines of "change" and "option", read under their locks within one common deadline.
 */
#include "tools/ctl/lock_report.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/fixed_field.h"
#include "project/raykite_error.h"
#include "commands/command_table.h"
#include "tools/ctl/locked_file.h"
#include "tools/ctl/post_command.h"

namespace raykite::ctl {
namespace {

struct lock_file {
    std::string path;
    double age_seconds = 0.0;
};

// Seconds since the file at `path` was last modified; false when it is gone.
bool age_of(const std::string& path, double& seconds) {
    struct stat status {};
    // lstat looks at the entry itself, so a symbolic link has its own age and counts even when its
    // target is gone.
    if (::lstat(path.c_str(), &status) != 0) return false;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) +
            std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    // A modification time in the future gives a negative age, which remove_stale_locks treats as
    // too young.
    seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - modified).count();
    return true;
}

bool is_lock_name(std::string_view name) {
    constexpr std::string_view suffix = "_locked";
    // Something must stand before the suffix: "option_locked" is a lock name, "_locked" alone is
    // not.
    return name.size() > suffix.size() && name.ends_with(suffix);
}

// The lock files of both directories, sorted by path.
std::vector<lock_file> find_locks(const ctl_directories& dirs) {
    std::vector<lock_file> locks;
    std::vector<std::string> searched{dirs.project};
    // When both directories are the same, a second scan would list every lock twice.
    if (dirs.exchange != dirs.project) searched.push_back(dirs.exchange);
    for (const std::string& dir : searched) {
        DIR* stream = ::opendir(dir.c_str());
        // A directory that cannot be opened adds no locks and does not end the command.
        if (stream == nullptr) continue;
        while (const dirent* entry = ::readdir(stream)) {
            if (!is_lock_name(entry->d_name)) continue;
            lock_file lock{dir + "/" + entry->d_name};
            // The file can vanish between readdir and this look at it; it is then left out.
            if (age_of(lock.path, lock.age_seconds)) locks.push_back(lock);
        }
        ::closedir(stream);
    }
    std::sort(locks.begin(), locks.end(),
              [](const lock_file& a, const lock_file& b) { return a.path < b.path; });
    return locks;
}

// The longest label, "exchange directory:", has 19 characters, so a width of 20 keeps a blank
// before the text.
void say_line(const char* label, const std::string& text) {
    std::printf(" %-20s%s\n", label, text.c_str());
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// The first line of an exchange file for the status; false, with `shown` saying why, when
// there is none.
bool first_line_of(const std::string& path, const deadline& limit, std::string& shown) {
    // Checked first so that an absent file is reported as missing and not as locked.
    if (::access(path.c_str(), F_OK) != 0) {
        shown = "missing (create it with raykite-ctl init)";
        return false;
    }
    if (!try_read_first_line_locked(path, limit, shown)) {
        shown = "locked";
        return false;
    }
    return true;
}

}  // namespace

void show_status(const ctl_directories& dirs, double timeout_seconds) {
    // Status is asked for when something seems stuck, so it does not wait long.
    const deadline limit = deadline_after(std::min(timeout_seconds, 0.5));
    say_line("project directory:", dirs.project);
    say_line("exchange directory:", dirs.exchange);

    const std::string change = dirs.exchange + "/change";
    std::string flag;
    double age = 0.0;
    // If the read fails, `flag` already holds the reason and is printed without an age.
    if (first_line_of(change, limit, flag) && age_of(change, age)) {
        flag += says_yes(flag) ? " (a command waits for raykite)" : " (raykite took the last one)";
        flag += ", written " + seconds_text(age) + " ago";
    }
    say_line("change:", flag);

    std::string command;
    int number = 0;
    // If the read fails, `command` holds the reason; if the line does not start with a number, it
    // is shown as it stands.
    if (first_line_of(dirs.exchange + "/option", limit, command) &&
        read_integer_field(command, 3, number)) {
        const std::string_view name = command_name(number);
        command = std::to_string(number) + (name.empty() ? "" : " (" + std::string(name) + ")");
    }
    say_line("last command:", command);

    const std::vector<lock_file> locks = find_locks(dirs);
    if (locks.empty()) say_line("lock files:", "none");
    for (const lock_file& lock : locks) {
        say_line("lock file:", lock.path + ", " + seconds_text(lock.age_seconds) + " old");
    }
}

void remove_stale_locks(const ctl_directories& dirs, double older_than_seconds) {
    // Written as a negation so that NaN is refused too; a test for <= 0.0 would let it through.
    if (!(older_than_seconds > 0.0)) {
        throw raykite_error("--older-than must be a positive number of seconds");
    }
    const std::vector<lock_file> locks = find_locks(dirs);
    if (locks.empty()) say_line("lock files:", "none");
    for (const lock_file& lock : locks) {
        const std::string shown = lock.path + ", " + seconds_text(lock.age_seconds) + " old";
        // The limit itself is still too young: with 10 seconds, a lock aged exactly 10.0 stays.
        if (lock.age_seconds <= older_than_seconds) {
            say_line("left (too young):", shown);
            continue;
        }
        // A lock that someone else removed since the scan counts as removed. Any other failure
        // stops the loop, with the earlier locks already gone and the later ones untouched.
        if (::unlink(lock.path.c_str()) != 0 && errno != ENOENT) {
            throw raykite_error("cannot remove " + lock.path + ": " + std::strerror(errno));
        }
        say_line("removed:", shown);
    }
}

}  // namespace raykite::ctl
