// raykite-ctl: a command-line front end of raykite. It posts commands through the exchange
// files exactly as the graphical front end does, and sets up and inspects a project.
#include <iostream>
#include <string>
#include <vector>

#include "config/project_directories.h"
#include "core/program_main.h"
#include "frontend/post_command.h"
#include "tools/ctl/arguments.h"
#include "tools/ctl/init_project.h"
#include "tools/ctl/lock_report.h"

namespace {

void run(const raykite::ctl::ctl_arguments& args) {
    using raykite::ctl::ctl_action;
    switch (args.action) {
        case ctl_action::help:
            std::cout << raykite::ctl::help_text();
            return;
        case ctl_action::init:
            raykite::ctl::init_project(args.init);
            return;
        case ctl_action::status:
            raykite::ctl::show_status(raykite::find_project_directories(), args.timeout_seconds);
            return;
        case ctl_action::unlock:
            raykite::ctl::remove_stale_locks(raykite::find_project_directories(), args.older_than);
            return;
        case ctl_action::post: {
            std::optional<raykite::command_value> value;
            if (!args.value_file.empty()) value = {{args.value_file, args.value_text}};
            raykite::post_command(raykite::find_project_directories().exchange.string(),
                                  args.number, value, args.timeout_seconds);
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return raykite::run_program("raykite-ctl", [&] {
        run(raykite::ctl::parse_arguments(std::vector<std::string>(argv + 1, argv + argc)));
        return 0;
    });
}
