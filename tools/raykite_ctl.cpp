// raykite-ctl: a command-line front end of raykite. It posts commands through the exchange
// files exactly as the graphical front end does, prints raykite's reply from its live state,
// and sets up and inspects a project.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "config/project_directories.h"
#include "core/program_main.h"
#include "frontend/locked_file.h"
#include "frontend/post_command.h"
#include "frontend/post_warnings.h"
#include "frontend/raykite_process.h"
#include "tools/ctl/arguments.h"
#include "tools/ctl/fit.h"
#include "frontend/init_project.h"
#include "tools/ctl/phase_map_command.h"
#include "tools/ctl/lock_report.h"
#include "tools/ctl/show.h"

namespace {

// Exit status of a command raykite refused.
constexpr int refused_status = 2;

// Warnings come first, then the post, then the reply. The status is 0 when the command was posted
// without waiting or its reply is not a refusal, and refused_status when it is one.
int post(const raykite::ctl::ctl_arguments& args) {
    const raykite::project_directories dirs = raykite::find_existing_project_directories();
    const std::string exchange = dirs.exchange.string();
    const raykite::live_state state = raykite::running_raykite(dirs.project.string(), exchange);
    // A number with no entry in the command table gives a null pointer here. The command is then
    // posted all the same, just without warnings.
    if (const raykite::command_spec* command = raykite::command_numbered(args.number)) {
        // Warnings do not hold the command back. They go to stderr, so stdout carries the lines of
        // the reply alone.
        for (const std::string& warning :
             raykite::post_warnings(state, *command, args.value_text)) {
            std::fprintf(stderr, "raykite-ctl: warning: %s\n", warning.c_str());
        }
    }
    std::optional<raykite::command_value> value;
    // Without a value file the optional stays empty, so post_command can tell "no value" from a
    // value whose text is empty.
    if (!args.value_file.empty()) value = {{args.value_file, args.value_text}};
    // The end of the wait is fixed before posting, so time spent in post_command counts against
    // it. With a timeout of 10 s and 3 s spent posting, 7 s are left for the reply.
    const auto until = raykite::deadline_after(args.timeout_seconds).at;
    const raykite::post_receipt receipt =
        raykite::post_command(exchange, args.number, value, args.timeout_seconds);
    // A route lease of a front end that has gone, cleared on the way.
    for (const std::string& note : receipt.notes) {
        std::fprintf(stderr, "raykite-ctl: %s\n", note.c_str());
    }
    // Without waiting, 0 says only that the command was posted; a later refusal does not show in
    // the status.
    if (!args.wait) return 0;
    const std::optional<raykite::live_state> replied =
        raykite::wait_for_reply(exchange, args.number, receipt, until);
    // An empty optional means that a later command's reply took the place of this one, so there
    // are no lines to print.
    if (!replied) {
        std::fprintf(stderr,
                     "raykite-ctl: raykite carried out the command, but a later command "
                     "replaced its lines before they were read\n");
        return 0;
    }
    // The reference points into replied, which must stay alive while the lines are printed. The
    // dereference relies on wait_for_reply returning only states that hold a last command.
    const raykite::live_command& reply = *replied->last_command;
    for (const std::string& line : reply.lines) std::cout << line << '\n';
    std::cout.flush();
    return reply.refused ? refused_status : 0;
}

// The project is looked up inside the cases that need it, so help and init also work where no
// project exists yet. Posting, restoring and fitting pass on their own status; the other actions
// give 0 once their call returns.
int run(const raykite::ctl::ctl_arguments& args) {
    using raykite::ctl::ctl_action;
    switch (args.action) {
        case ctl_action::help:  // the usage or the version is printed
            return 0;
        case ctl_action::init:
            raykite::init_project(args.init);
            return 0;
        case ctl_action::status:
            raykite::ctl::show_status(raykite::find_existing_project_directories(),
                                      args.timeout_seconds);
            return 0;
        case ctl_action::unlock:
            raykite::ctl::remove_stale_locks(raykite::find_existing_project_directories(),
                                             args.older_than);
            return 0;
        case ctl_action::show:
            raykite::ctl::show_live_state(raykite::find_existing_project_directories(), args.json,
                                          args.picks_file);
            return 0;
        // Nothing is posted here; the case ends when await_running_raykite returns, within the
        // given timeout.
        case ctl_action::wait: {
            const raykite::project_directories dirs = raykite::find_existing_project_directories();
            raykite::await_running_raykite(dirs.project.string(), dirs.exchange.string(),
                                           raykite::deadline_after(args.timeout_seconds).at);
            return 0;
        }
        case ctl_action::post:
            return post(args);
        case ctl_action::phase_map:
            raykite::ctl::run_phase_map(raykite::find_existing_project_directories(),
                                        args.phase_map_words);
            return 0;
        case ctl_action::restore:
            return raykite::ctl::restore_model_file(raykite::find_existing_project_directories(),
                                                    args.model_file, args.timeout_seconds);
        case ctl_action::fit:
            return raykite::ctl::fit_live_model(raykite::find_existing_project_directories(),
                                                args.fit);
    }
    // Reached only if the action matches none of the cases. With no default in the switch, a
    // compiler can point out an action added later and not handled.
    return 0;
}

}  // namespace

// The arguments are parsed inside the callback, so an exception from parsing takes the same way
// through run_program as one from run. The program's own name, argv[0], is skipped.
int main(int argc, char** argv) {
    return raykite::run_program("raykite-ctl", [&] {
        return run(raykite::ctl::parse_arguments(std::vector<std::string>(argv + 1, argv + argc)));
    });
}
