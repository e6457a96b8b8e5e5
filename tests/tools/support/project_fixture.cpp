/*
 * Builds a project with raykite-ctl and lets a test act on it from both sides: through
 * raykite-ctl, or by reading and writing the exchange files directly. SetUp fixes the project and
 * exchange paths that the other methods build on, so a derived fixture that overrides it must call
 * it first. Programs started here get the same environment, which ties them to this one project.
 */
#include "tests/tools/support/project_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "state/live_state.h"
#include "frontend/raykite_process.h"
#include "model/model_file.h"

namespace raykite::testing {

void project_fixture::SetUp() {
    // Both paths must be set before the run below, since project_environment() reads them.
    project = scratch.path() + "/project";
    exchange = project + "/.raykite";
    const program_result made =
        run_program(built_program("tools/raykite-ctl"), {"init", project}, project_environment());
    ASSERT_EQ(made.status, 0) << made.err;
}

environment project_fixture::project_environment() const {
    return {{"RAYKITE", project},
            {"RAYKITE_INVISIBLE", exchange},
            {"PGPLOT_DEV", "/null"},
            {"DISPLAY", ""}};
}

program_result project_fixture::ctl(const std::vector<std::string>& args) const {
    return run_program(built_program("tools/raykite-ctl"), args, project_environment());
}

std::string project_fixture::exchange_file(const std::string& name) const {
    return exchange + "/" + name;
}

std::string project_fixture::exchange_line(const std::string& name) const {
    const std::string text = read_file(exchange_file(name));
    // Without a newline find gives npos and substr keeps the whole text; "yes\n" gives "yes", an
    // empty file "".
    return text.substr(0, text.find('\n'));
}

void project_fixture::set_exchange_line(const std::string& name, const std::string& line) const {
    write_file(exchange_file(name), line + "\n");
}

void project_fixture::publish_idle_raykite() const {
    live_state state;
    state.sequence = 1;
    // The test's own pid names a process that lives as long as the test does.
    state.pid = ::getpid();
    state.started_unix_s = unix_now_s();
    state.project_dir = project;
    state.exchange_dir = exchange;
    state.model.nl = 3;
    write_file(exchange_file("state.json"), live_state_text(state));
}

std::unique_ptr<background_program> project_fixture::start_raykite(const std::string& input) const {
    // Counting up first gives raykite-1, then raykite-2 for a second start in the same test.
    const std::string logs = scratch.path() + "/raykite-" + std::to_string(++raykites_started_);
    std::filesystem::create_directory(logs);
    auto raykite = std::make_unique<background_program>(
        built_program("driver/raykite"), std::vector<std::string>{}, project_environment(), input,
        project, logs);
    const program_result running = ctl({"--timeout", "60", "wait"});
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(running.status, 0) << running.err << raykite->errors();
    return raykite;
}

void project_fixture::kill_outside_locks(background_program& front_end) const {
    for (int k = 0; k < 1000; ++k) {
        // Stopped before the look at the locks, so that it cannot take one between the look and
        // the kill; SIGKILL ends a stopped process too.
        front_end.send_signal(SIGSTOP);
        std::vector<std::string> held = lock_file_names_in(exchange);
        std::erase(held, "post_locked");
        if (held.empty()) break;
        front_end.send_signal(SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    front_end.send_signal(SIGKILL);
}

program_result project_fixture::post_no_wait(std::vector<std::string> args) const {
    // {"vtop", "5"} becomes {"--no-wait", "vtop", "5"}: the option goes ahead of the command.
    args.insert(args.begin(), "--no-wait");
    return ctl(args);
}

float project_fixture::saved_top_kmps() const {
    layer_model model;
    read_model_file(project + "/raykite.out", model);
    return model.vt[1];
}

}  // namespace raykite::testing
