/*
 * Runs raykite-ctl and raykite-web as child programs in a scratch copy of examples/basic and
 * learns from raykite-web's printed output where it listens. The constructor works in a fixed
 * order: copy, `prepare`, environment, exchange files, start, wait for the address. An `address`
 * still empty at the end is what marks failure. `stop` then judges the end by the exit status and
 * by the state file left in the project.
 */
#include "tests/web/support/running_web.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "state/live_state.h"

namespace raykite::testing {

namespace fs = std::filesystem;

// `prepare` runs before either program, so both see the changed copy.
running_web::running_web(const std::function<void(const std::string&)>& prepare,
                         const environment& extra) {
    project = scratch.file("project");
    fs::copy(std::string(RAYKITE_SOURCE_DIR) + "/examples/basic", project,
             fs::copy_options::recursive);
    if (prepare) prepare(project);
    env = {{"RAYKITE", project},
           {"RAYKITE_INVISIBLE", project + "/.raykite"},
           {"PGPLOT_DEV", "/null"}};
    for (const auto& [name, value] : extra) {
        // Removing the old entry first leaves one value per name, so `extra` can replace RAYKITE
        // itself.
        std::erase_if(env, [&](const auto& entry) { return entry.first == name; });
        env.emplace_back(name, value);
    }
    if (run_program(built_program("tools/raykite-ctl"), {"init", "--exchange-only", project}, env)
            .status != 0) {
        // `web` stays null here, which is how `problem` tells a failed init from a silent
        // raykite-web.
        return;
    }
    fs::create_directory(scratch.file("logs"));
    web = std::make_unique<background_program>(built_program("tools/raykite-web"),
                                               std::vector<std::string>{}, env, "", project,
                                               scratch.file("logs"));
    // Up to 300 looks 50 ms apart, about 15 s. The line is read only once its newline is there, so
    // a half-written address is never taken.
    for (int i = 0; i < 300 && address.empty(); ++i) {
        const std::string out = web->output();
        const auto at = out.find("open http://");
        const auto end = at == std::string::npos ? at : out.find('\n', at);
        if (end != std::string::npos) {
            address = out.substr(at + 5, end - at - 5);
            host = address.substr(7, address.find('/', 7) - 7);
            port = std::stoi(host.substr(host.rfind(':') + 1));
            token = address.substr(address.find("token=") + 6);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

std::string running_web::problem() const {
    return web ? web->output() + web->errors() : "raykite-ctl init failed in " + project;
}

// Needs a started raykite-web, since `web` is used without a null test.
bool running_web::stop(std::string& why) {
    web->send_signal(SIGTERM);
    int status = -1;
    if (!web->wait_for_exit(30.0, status)) {
        why = "raykite-web did not end: " + web->output();
        return false;
    }
    if (status != 0) {
        why = "raykite-web ended with status " + std::to_string(status) + ": " + web->errors();
        return false;
    }
    const std::optional<live_state> last = read_live_state(project + "/.raykite");
    if (!last || !last->ended) {
        why = "raykite's last state does not say it ended";
        return false;
    }
    return true;
}

}  // namespace raykite::testing
