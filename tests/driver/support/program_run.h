// Runs the real raykite program in a test project, as the front end starts it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/programs.h"

namespace raykite::testing {

class program_run {
  public:
    // Starts RAYKITE_BINARY_DIR/driver/raykite in `working_dir` with RAYKITE, RAYKITE_INVISIBLE
    // and PGPLOT_DEV set, standard input from `stdin_file`, standard output and error to
    // files in `output_dir`; nothing else of the test's environment.
    program_run(const std::filesystem::path& project, const std::filesystem::path& exchange,
                const std::string& pgplot_device, const std::filesystem::path& stdin_file,
                const std::filesystem::path& output_dir, const std::filesystem::path& working_dir);
    program_run(const program_run&) = delete;
    program_run& operator=(const program_run&) = delete;

    // The exit status, or -1 when the program had to be stopped after a minute.
    int wait_for_exit();

    std::string standard_output() const;
    std::string standard_error() const;

  private:
    background_program program_;
};

std::vector<std::string> lines_of(const std::string& text);

}  // namespace raykite::testing
