// raykite-ctl: a command-line front end of raykite. It posts commands through the exchange
// files exactly as the graphical front end does, prints raykite's reply from its live state,
// and sets up and inspects a project.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "frontend/raykite_process.h"
#include "project/program_main.h"
#include "tools/ctl/arguments.h"
#include "tools/ctl/directories.h"
#include "tools/ctl/init_project.h"
#include "tools/ctl/lock_report.h"
#include "tools/ctl/post_command.h"
#include "tools/ctl/post_warnings.h"
#include "tools/ctl/show.h"

namespace {

// Exit status of a command raykite refused.
constexpr int refused_status = 2;

std::chrono::steady_clock::time_point after(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
}

int post(const raykite::ctl::ctl_arguments& args) {
    const auto until = after(args.timeout_seconds);
    const raykite::ctl::ctl_directories dirs = raykite::ctl::find_directories();
    const raykite::live_state state = raykite::running_raykite(dirs.project, dirs.exchange);
    for (const std::string& warning :
         raykite::ctl::post_warnings(state, args.number, args.value_text)) {
        std::fprintf(stderr, "raykite-ctl: warning: %s\n", warning.c_str());
    }
    std::optional<raykite::ctl::command_value> value;
    if (!args.value_file.empty()) value = {{args.value_file, args.value_text}};
    const double posted_unix_s =
        raykite::ctl::post_command(dirs.exchange, args.number, value, args.timeout_seconds);
    if (!args.wait) return 0;
    const std::optional<raykite::live_command> reply =
        raykite::wait_for_reply(dirs.exchange, args.number, posted_unix_s, until);
    if (!reply) {
        std::fprintf(stderr,
                     "raykite-ctl: raykite carried out the command, but a later command "
                     "replaced its lines before they were read\n");
        return 0;
    }
    for (const std::string& line : reply->lines) std::cout << line << '\n';
    std::cout.flush();
    return reply->refused ? refused_status : 0;
}

int run(const raykite::ctl::ctl_arguments& args) {
    using raykite::ctl::ctl_action;
    switch (args.action) {
        case ctl_action::help:
            std::cout << raykite::ctl::help_text();
            return 0;
        case ctl_action::init:
            raykite::ctl::init_project(args.init);
            return 0;
        case ctl_action::status:
            raykite::ctl::show_status(raykite::ctl::find_directories(), args.timeout_seconds);
            return 0;
        case ctl_action::unlock:
            raykite::ctl::remove_stale_locks(raykite::ctl::find_directories(), args.older_than);
            return 0;
        case ctl_action::show:
            raykite::ctl::show_live_state(raykite::ctl::find_directories(), args.json,
                                          args.picks_file);
            return 0;
        case ctl_action::wait: {
            const raykite::ctl::ctl_directories dirs = raykite::ctl::find_directories();
            raykite::await_running_raykite(dirs.project, dirs.exchange,
                                           after(args.timeout_seconds));
            return 0;
        }
        case ctl_action::post:
            return post(args);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return raykite::run_program("raykite-ctl", [&] {
        return run(raykite::ctl::parse_arguments(std::vector<std::string>(argv + 1, argv + argc)));
    });
}
