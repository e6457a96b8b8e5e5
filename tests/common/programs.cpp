/*
 * Starts programs by fork and exec with their standard streams tied to files, then collects their
 * exit status and reads the files back. Both the blocking runs and the background class go through
 * the same start step. The background class keeps one rule: a program is reaped once, and after
 * that its pid is no longer signalled or waited for, because the system may give the number to
 * another process.
 */
#include "tests/common/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace raykite::testing {
namespace {

// Starts `program` with its output in the two files and its input from `input_path`.
pid_t start(const std::string& program, const std::vector<std::string>& args,
            const environment& env, const std::string& input_path, const std::string& work_dir,
            const std::string& out_path, const std::string& err_path, bool only_this_environment) {
    // Owns the text that envp points into, so it has to outlive the exec call. The list is used
    // only for a program given its own environment; otherwise the sanitizer settings reach the
    // child by inheritance.
    std::vector<std::string> settings;
    for (const auto& [name, value] : env) settings.push_back(name + "=" + value);
    // The sanitizer builds' settings belong to how the test runs, not to the program's
    // environment under test: a program given only its own still reports as the test does.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) settings.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    // Pointers are taken only after the last push_back, since a growing vector moves its strings
    // and would leave earlier pointers dangling.
    for (std::string& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid > 0) return pid;
    // The child: only async-signal-safe work until exec, as far as it goes.
    if (!work_dir.empty() && ::chdir(work_dir.c_str()) != 0) ::_exit(126);
    if (!only_this_environment) {
        // The last argument makes a setting from env replace an inherited one of the same name.
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Opened after the chdir, so relative paths are looked up from work_dir when one is given.
    const int in = ::open(input_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Status 126 means the child could not be set up and 127 that exec failed; the caller sees
    // either as the program's own exit status.
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (only_this_environment) {
        ::execve(program.c_str(), argv.data(), envp.data());
    } else {
        ::execv(program.c_str(), argv.data());
    }
    ::_exit(127);
}

int exit_status_of(int wait_status) {
    // A program ended by a signal has no exit status, so it becomes -1, which no normal exit can
    // give (0 to 255).
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

}  // namespace

std::string built_program(const std::string& name) {
    return std::string(RAYKITE_BINARY_DIR) + "/" + name;
}

background_program::background_program(const std::string& program,
                                       const std::vector<std::string>& args, const environment& env,
                                       const std::string& input, const std::string& work_dir,
                                       const std::string& log_dir, bool only_this_environment) {
    const std::string input_path = log_dir + "/input.txt";
    out_path_ = log_dir + "/output.txt";
    err_path_ = log_dir + "/errors.txt";
    write_file(input_path, input);
    pid_ = start(program, args, env, input_path, work_dir, out_path_, err_path_,
                 only_this_environment);
}

background_program::~background_program() {
    // An ended program has already been reaped, so there is nothing left to kill or collect.
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

bool background_program::reap(bool block) {
    if (ended_) return true;
    int wait_status = 0;
    // Without blocking, waitpid returns 0 while the program still runs, which differs from pid_
    // and so reports false.
    if (::waitpid(pid_, &wait_status, block ? 0 : WNOHANG) != pid_) return false;
    ended_ = true;
    status_ = exit_status_of(wait_status);
    // Kept apart from the status, because -1 alone does not tell which signal ended the program.
    if (WIFSIGNALED(wait_status)) signal_ = WTERMSIG(wait_status);
    return true;
}

bool background_program::running() { return !reap(false); }

void background_program::send_signal(int number) {
    if (!ended_) ::kill(pid_, number);
}

bool background_program::wait_for_exit(double seconds, int& status) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The program is polled every 20 ms, and before the deadline is looked at, so one that has
    // already ended is reported even with a limit of 0 seconds.
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= limit) {
            ::kill(pid_, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait is short. It also marks the program
            // as ended, which keeps the destructor from signalling it again; the caller's status
            // stays untouched.
            reap(true);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    status = status_;
    return true;
}

std::string background_program::output() const { return read_file(out_path_); }
std::string background_program::errors() const { return read_file(err_path_); }

program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const environment& env, const std::string& input,
                           const std::string& work_dir) {
    // Lives until the result has been built, so the output files are read before their directory
    // is removed.
    const scratch_directory logs;
    const std::string input_path = logs.path() + "/input.txt";
    write_file(input_path, input);
    return run_program_with_files(program, args, env, work_dir, input_path,
                                  logs.path() + "/out.txt", logs.path() + "/err.txt");
}

program_result run_program_with_files(const std::string& program,
                                      const std::vector<std::string>& args, const environment& env,
                                      const std::string& work_dir, const std::string& input_path,
                                      const std::string& out_path, const std::string& err_path) {
    const pid_t pid = start(program, args, env, input_path, work_dir, out_path, err_path, false);
    // Waits without a time limit, so a program that never ends holds up the test.
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    // The files are read after the wait, when the program has written all its output.
    return {exit_status_of(wait_status), read_file(out_path), read_file(err_path)};
}

std::vector<std::string> lock_file_names_in(const std::string& dir) {
    std::vector<std::string> names;
    // The iterator gives entries in no particular order, so a caller comparing several names has
    // to sort them. It throws when the directory cannot be opened.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with("_locked")) names.push_back(name);
    }
    return names;
}

}  // namespace raykite::testing
