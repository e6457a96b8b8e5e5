#include "frontend/raykite_process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands/command_table.h"
#include "core/raykite_error.h"
#include "exchange/post_note.h"
#include "frontend/locked_file.h"

namespace raykite {
namespace {

// How often a waiting front end looks at the state: small beside raykite's own polling.
constexpr auto look_interval = std::chrono::milliseconds(5);
// /proc gives the boot time in whole seconds and start times in clock ticks.
constexpr double start_time_slack_s = 2.0;

// When process `pid` started, in seconds since 1970, if the system says.
std::optional<double> process_start_unix_s(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // The command name in brackets may hold blanks; the fields after it do not.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // After the name: state is field 3, starttime field 22.
    for (int number = 3; number < 22; ++number) fields >> field;
    unsigned long long start_ticks = 0;
    if (!(fields >> start_ticks)) return std::nullopt;

    std::ifstream system_stat("/proc/stat");
    std::string key;
    long long boot_unix_s = -1;
    while (system_stat >> key) {
        if (key == "btime") {
            system_stat >> boot_unix_s;
            break;
        }
        std::getline(system_stat, key);
    }
    const long ticks_per_s = ::sysconf(_SC_CLK_TCK);
    if (boot_unix_s < 0 || ticks_per_s <= 0) return std::nullopt;
    return static_cast<double>(boot_unix_s) +
           static_cast<double>(start_ticks) / static_cast<double>(ticks_per_s);
}

std::string canonical_text(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

std::string command_text(int number) {
    const std::string_view name = command_name(number);
    return std::to_string(number) + (name.empty() ? "" : " (" + std::string(name) + ")");
}

// The wait's timeout has passed: the post is withdrawn if raykite has not taken it, and the
// error says which of the two it was ("carried it out" or "finished it" for a taken one).
[[noreturn]] void timed_out(const std::string& exchange_dir, const post_receipt& receipt,
                            int number, const char* not_done) {
    const withdraw_result withdraw = withdraw_post(exchange_dir, receipt, 1.0);
    switch (withdraw.what) {
        case withdraw_result::kind::withdrawn:
            throw raykite_error("raykite has not taken command " + command_text(number) +
                                " within the timeout; the post is withdrawn and it will "
                                "not be carried out");
        case withdraw_result::kind::taken:
            break;
        case withdraw_result::kind::undecided:
            throw raykite_error("raykite has not carried out command " + command_text(number) +
                                " within the timeout, and the post could not be withdrawn (" +
                                withdraw.reason + "); it may still be carried out");
    }
    throw raykite_error("raykite has taken command " + command_text(number) + " but not " +
                        not_done + " within the timeout; it may still do so");
}

// What a withdraw that follows the end of raykite adds to the message.
std::string withdraw_text(const withdraw_result& withdraw) {
    switch (withdraw.what) {
        case withdraw_result::kind::withdrawn:
            return "; the post is withdrawn";
        case withdraw_result::kind::taken:
            break;
        case withdraw_result::kind::undecided:
            return "; the post could not be withdrawn (" + withdraw.reason + ")";
    }
    return "";
}

// A command posted by the plain protocol, to a raykite that names no instance: the first
// command raykite takes after the post is this one, as every other front end waits until
// raykite has taken it before it posts.
std::optional<live_state> wait_for_plain_reply(const std::string& exchange_dir, int number,
                                               const post_receipt& receipt,
                                               std::chrono::steady_clock::time_point until) {
    const double posted_unix_s = receipt.posted_unix_s;
    const auto reply = [&](const live_state& state) -> std::optional<live_state> {
        if (!state.last_command || state.last_command->taken_unix_s < posted_unix_s) {
            return std::nullopt;
        }
        return state;
    };
    for (;;) {
        std::optional<live_state> state = read_live_state(exchange_dir);
        if (!state) throw raykite_error(live_state_path(exchange_dir) + " has gone");
        std::optional<live_state> last = reply(*state);
        // Read again once the process has gone: its last state may have come just before.
        if (!last && !state->ended && !process_alive(state->pid, state->started_unix_s)) {
            const long pid = state->pid;
            state = read_live_state(exchange_dir);
            if (state) last = reply(*state);
            if (!last) {
                throw raykite_error("raykite (process " + std::to_string(pid) +
                                    ") died before it carried out command " + command_text(number) +
                                    withdraw_text(withdraw_post(exchange_dir, receipt, 2.0)));
            }
        }
        if (last) {
            if (last->last_command->number == number) return last;
            return std::nullopt;
        }
        if (state->ended) {
            throw raykite_error("raykite ended before it carried out command " +
                                command_text(number) +
                                withdraw_text(withdraw_post(exchange_dir, receipt, 2.0)));
        }
        if (std::chrono::steady_clock::now() >= until) {
            timed_out(exchange_dir, receipt, number, "carried it out");
        }
        std::this_thread::sleep_for(look_interval);
    }
}


}  // namespace

bool process_alive(long pid, double started_unix_s) {
    if (pid <= 0) return false;
    // EPERM: the process exists but belongs to someone else.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    const std::optional<double> start = process_start_unix_s(pid);
    return !start || *start <= started_unix_s + start_time_slack_s;
}

live_state running_raykite(const std::string& project_dir, const std::string& exchange_dir) {
    const std::string none = "no raykite runs in " + project_dir + ": ";
    std::optional<live_state> state = read_live_state(exchange_dir);
    if (!state) {
        throw raykite_error(none + "no state in " + exchange_dir + " (start raykite there)");
    }
    if (canonical_text(state->project_dir) != canonical_text(project_dir)) {
        throw raykite_error(none + live_state_path(exchange_dir) + " belongs to the raykite of " +
                            state->project_dir);
    }
    if (state->ended) {
        throw raykite_error(none + "the raykite of process " + std::to_string(state->pid) +
                            " has ended");
    }
    if (!process_alive(state->pid, state->started_unix_s)) {
        throw raykite_error(none + "its process " + std::to_string(state->pid) +
                            " is gone without ending normally");
    }
    return *std::move(state);
}

live_state await_running_raykite(const std::string& project_dir, const std::string& exchange_dir,
                                 std::chrono::steady_clock::time_point until) {
    for (;;) {
        try {
            return running_raykite(project_dir, exchange_dir);
        } catch (const raykite_error&) {
            if (std::chrono::steady_clock::now() >= until) throw;
        }
        std::this_thread::sleep_for(look_interval);
    }
}

std::optional<live_state> wait_for_reply(const std::string& exchange_dir, int number,
                                         const post_receipt& receipt,
                                         std::chrono::steady_clock::time_point until) {
    if (receipt.token.empty()) {
        return wait_for_plain_reply(exchange_dir, number, receipt, until);
    }
    const std::string post_path = exchange_dir + "/" + std::string(post_file_name);
    const auto note_now = [&] {
        try {
            // Without the lock: a front end killed while it looks leaves no lock file.
            return take_post_note(post_path);
        } catch (const raykite_error&) {
            return post_note{};
        }
    };
    const auto taken_by_raykite = [&](const post_note& note) {
        return note.token == receipt.token && (note.what == post_note::kind::taken ||
                                               note.what == post_note::kind::unpublished);
    };
    // raykite is gone (ended, died, replaced): what became of the command, said plainly.
    const auto gone = [&](const std::string& how) -> raykite_error {
        const withdraw_result withdraw = withdraw_post(exchange_dir, receipt, 2.0);
        if (withdraw.what == withdraw_result::kind::withdrawn) {
            return raykite_error(how + " before it took command " + command_text(number) +
                                 "; the post is withdrawn and no raykite will carry it out");
        }
        if (taken_by_raykite(note_now())) {
            return raykite_error(how + " after it took command " + command_text(number) +
                                 " and before it published the result; look at the state "
                                 "of the next raykite to see the model it holds");
        }
        return raykite_error(how + " before it carried out command " + command_text(number) +
                             withdraw_text(withdraw));
    };
    for (int look = 0;; ++look) {
        std::optional<live_state> state = read_live_state(exchange_dir);
        if (!state) throw raykite_error(live_state_path(exchange_dir) + " has gone");
        if (state->instance != receipt.instance) {
            throw gone("the raykite it was posted to (" + receipt.instance +
                       ") has been replaced by another (process " + std::to_string(state->pid) +
                       ")");
        }
        const auto ours = [&](const live_state& s) {
            return s.last_command && s.last_command->post == receipt.token;
        };
        if (ours(*state)) {
            if (state->last_command->number == number) return state;
            return std::nullopt;
        }
        if (!state->ended && !process_alive(state->pid, state->started_unix_s)) {
            // Its last state may have come just before it went.
            state = read_live_state(exchange_dir);
            if (state && ours(*state)) return state;
            throw gone("raykite (process " + std::to_string(state ? state->pid : 0) + ") died");
        }
        if (state->ended) throw gone("raykite ended");
        // Every few looks: whether raykite carried it out but could not publish the state.
        if (look % 10 == 0) {
            const post_note note = note_now();
            if (note.what == post_note::kind::unpublished && note.token == receipt.token) {
                throw raykite_error("raykite carried out command " + command_text(number) +
                                    " but could not publish its state: " + note.reason);
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            timed_out(exchange_dir, receipt, number, "finished it");
        }
        std::this_thread::sleep_for(look_interval);
    }
}

std::optional<live_state> post_and_wait(const std::string& exchange_dir, int number,
                                        const std::optional<command_value>& value,
                                        double timeout_seconds,
                                        const std::optional<route_step>& step) {
    const auto until = deadline_after(timeout_seconds).at;
    const post_receipt receipt = post_command(exchange_dir, number, value, timeout_seconds, step);
    return wait_for_reply(exchange_dir, number, receipt, until);
}

}  // namespace raykite
