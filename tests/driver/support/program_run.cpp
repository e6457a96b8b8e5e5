/*
 * Starts the program with a small, explicit environment and turns its end into one number for the
 * tests. The constructor hands everything to the background program; waiting, then reading the
 * output, goes through that same object. Captured text can be split into lines for counting and
 * matching.
 */
#include "program_run.h"

#include <cstdlib>
#include <sstream>

#include "test_project.h"

namespace raykite::testing {
namespace {

// Builds the complete list of variables for the program.
environment program_environment(const std::filesystem::path& project,
                                const std::filesystem::path& exchange,
                                const std::string& pgplot_device) {
    environment env{{"RAYKITE", project.string()},
                    {"RAYKITE_INVISIBLE", exchange.string()},
                    {"PGPLOT_DEV", pgplot_device}};
    // PGPLOT finds its font file through PGPLOT_DIR when the test's environment sets it.
    if (const char* pgplot_dir = std::getenv("PGPLOT_DIR"))
        env.emplace_back("PGPLOT_DIR", pgplot_dir);
    return env;
}

}  // namespace

// Standard input is read from its file here and passed on as text, so the file must exist
// beforehand. Note that the working directory goes before the output directory in the call, the
// reverse of this parameter list.
program_run::program_run(const std::filesystem::path& project,
                         const std::filesystem::path& exchange, const std::string& pgplot_device,
                         const std::filesystem::path& stdin_file,
                         const std::filesystem::path& output_dir,
                         const std::filesystem::path& working_dir)
    : program_(std::string(RAYKITE_BINARY_DIR) + "/driver/raykite", {},
               program_environment(project, exchange, pgplot_device), read_file(stdin_file),
               working_dir.string(), output_dir.string(), true) {}

// A program ended by a signal reports 128 plus the signal number, as shells do: signal 11 gives
// 139, which a test expecting status 1 cannot mistake for a normal exit.
int program_run::wait_for_exit() {
    int status = -1;
    if (!program_.wait_for_exit(60.0, status)) return -1;  // stopped after a minute
    const int signal = program_.ending_signal();
    return signal != 0 ? 128 + signal : status;
}

std::string program_run::standard_output() const { return program_.output(); }
std::string program_run::standard_error() const { return program_.errors(); }

// A final newline adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace raykite::testing
