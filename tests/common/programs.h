// Running the real programs from the tests: in a chosen directory, with extra environment,
// a given standard input, and their output kept in files.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/common/exchange_scratch.h"
#include "tests/common/scratch_directory.h"

namespace raykite::testing {

using environment = std::vector<std::pair<std::string, std::string>>;

struct program_result {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// The path of one of the built programs, e.g. "tools/raykite-ctl" or "driver/raykite".
std::string built_program(const std::string& name);

// A program started in the background. Its output goes to files in `log_dir`.
class background_program {
  public:
    // With `only_this_environment` the program sees `env` and nothing else; otherwise `env`
    // is set on top of the test's own environment.
    background_program(const std::string& program, const std::vector<std::string>& args,
                       const environment& env, const std::string& input,
                       const std::string& work_dir, const std::string& log_dir,
                       bool only_this_environment = false);
    ~background_program();  // kills the program if it still runs
    background_program(const background_program&) = delete;
    background_program& operator=(const background_program&) = delete;

    // Waits for the program to end, up to `seconds`; false (and the program killed) when
    // it did not. `status` is -1 when the program ended by a signal.
    bool wait_for_exit(double seconds, int& status);
    // False once the program has ended; its status is then kept for wait_for_exit.
    bool running();
    void send_signal(int number);
    // The signal that ended the program, 0 when it exited or still runs.
    int ending_signal() const { return signal_; }
    std::string output() const;
    std::string errors() const;

  private:
    // Collects the program's status if it has ended; `block` waits for that.
    bool reap(bool block);

    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
    int signal_ = 0;
    std::string out_path_;
    std::string err_path_;
};

// Runs a program to its end.
program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const environment& env = {}, const std::string& input = "",
                           const std::string& work_dir = "");
// As run_program, with standard input from `input_path` and the output kept in the two
// files named.
program_result run_program_with_files(const std::string& program,
                                      const std::vector<std::string>& args, const environment& env,
                                      const std::string& work_dir, const std::string& input_path,
                                      const std::string& out_path, const std::string& err_path);

// The names in `dir` that end in "_locked".
std::vector<std::string> lock_file_names_in(const std::string& dir);

}  // namespace raykite::testing
