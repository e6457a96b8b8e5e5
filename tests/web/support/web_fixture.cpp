/*
 * Builds a scratch project, runs a web server on it in a second thread and ends both after the
 * test. SetUp() lays out the folders and files before it makes the server; a test then puts states
 * in the exchange directory with write_state() and reads command files back with exchange_line().
 * The limits are handed over in SetUp(), so a test class sets them in its constructor.
 */
#include "tests/web/support/web_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "core/file_output.h"
#include "frontend/raykite_process.h"

namespace raykite::testing {
namespace {

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

live_state example_state(long sequence) {
    live_state state;
    state.sequence = sequence;
    state.pid = ::getpid();
    state.started_unix_s = unix_now_s();  // this process runs: the state of a live raykite
    state.project_dir = "/nowhere";
    state.exchange_dir = "/nowhere/.raykite";
    state.model.nl = 3;
    const float vt[] = {1.8f, 3.0f, 5.0f}, vb[] = {2.2f, 3.5f, 6.0f}, dz[] = {0.5f, 1.0f, 3.0f};
    // The model's layers are numbered from 1, the local arrays from 0.
    for (int i = 1; i <= 3; ++i) {
        state.model.vt[i] = vt[i - 1];
        state.model.vb[i] = vb[i - 1];
        state.model.dz[i] = dz[i - 1];
        state.model.rhot[i] = state.model.rhob[i] = 2.0f;
    }
    state.model.vt[4] = -1.0f;
    state.current_layer = 2;
    state.window = {0.0f, 12.0f, -0.2f, 2.0f};
    state.vred_kmps = 6.0f;
    // The reciprocal of vred_kmps; change the two together.
    state.reduction_slowness_s_per_km = 1.0f / 6.0f;
    state.clip = 1.0f;
    return state;
}

void web_fixture::SetUp() {
    project = scratch.file("project");
    exchange = project + "/.raykite";
    page = scratch.file("page");
    ::mkdir(project.c_str(), 0700);
    ::mkdir(exchange.c_str(), 0700);
    ::mkdir(page.c_str(), 0700);
    write_text(page + "/index.html", "<meta name=\"raykite-token\" content=\"__RAYKITE_TOKEN__\">");
    write_text(page + "/app.js", "// the page");
    for (const char* name : {"change", "option", "Vtop", "layer"}) {
        // "no" in `change` means that no command is waiting to be taken.
        write_text(exchange + "/" + name, std::string(name) == "change" ? "no\n" : "80\n");
    }
    web::server_options options;
    options.page_dir = page;
    options.uplot_dir = page;
    options.project_dir = project;
    options.exchange_dir = exchange;
    options.post_timeout_seconds = 2.0;
    options.limits = limits;
    server = std::make_unique<web::web_server>(options, web::new_token());
    // run() keeps this thread until stop() is called.
    serving = std::thread([this] { server->run(); });
}

void web_fixture::TearDown() {
    // Stopped before the join, which would otherwise wait on run() without end.
    server->stop();
    serving.join();
}

live_state web_fixture::running_state(long sequence) const {
    live_state state = example_state(sequence);
    // Replaces the example's /nowhere paths with this project's own.
    state.project_dir = project;
    state.exchange_dir = exchange;
    state.started_unix_s = unix_now_s();
    return state;
}

void web_fixture::write_state(const live_state& state) {
    replace_file(live_state_path(exchange), live_state_text(state));
}

// Gives the first line without its trailing spaces; empty when the file cannot be opened.
std::string web_fixture::exchange_line(const std::string& name) const {
    std::ifstream in(exchange + "/" + name);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace raykite::testing
