/*
 * Starts raykite as a child process, feeds its answers through a pipe and ends it in steps of
 * growing force. The constructor does its allocation before the fork and reports failures as
 * raykite_error. running is the one place that collects the child's exit, and wait_for_end, stop
 * and the destructor all go through it, so ended_ and status_ change only there.
 */
#include "web/raykite_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "commands/command_table.h"
#include "core/raykite_error.h"
#include "frontend/post_command.h"

namespace raykite::web {

raykite_child::raykite_child(const std::string& program, const std::string& project_dir,
                             const std::string& answers, const std::string& log_file,
                             const std::vector<std::string>& arguments) {
    // Built before the fork, as everything the child uses.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int input[2];
    // Close-on-exec keeps the pipe's write end out of raykite, which would otherwise hold its own
    // input open and never see its end. The copies dup2 makes on 0, 1 and 2 do not carry the flag.
    if (::pipe2(input, O_CLOEXEC) != 0) {
        throw raykite_error(std::string("cannot make a pipe for raykite: ") + std::strerror(errno));
    }
    const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) {
        const int error = errno;
        ::close(input[0]);
        ::close(input[1]);
        throw raykite_error("cannot write raykite's terminal output to " + log_file + ": " +
                            std::strerror(error));
    }
    // Set before the fork: the child may only call what is safe between fork and exec.
    ::setenv("PGPLOT_DEV", "/null", 0);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(input[0], 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        if (::chdir(project_dir.c_str()) != 0) ::_exit(127);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    // Saved at once, because the close calls may overwrite errno before the fork's result is
    // reported.
    const int error = errno;
    ::close(input[0]);
    ::close(log);
    if (pid_ < 0) {
        ::close(input[1]);
        throw raykite_error(std::string("cannot start raykite: ") + std::strerror(error));
    }
    // raykite reads its answers at start-up; a closed pipe afterwards reads as the end.
    const ::sighandler_t previous = ::signal(SIGPIPE, SIG_IGN);
    const bool written =
        ::write(input[1], answers.data(), answers.size()) == static_cast<ssize_t>(answers.size());
    ::signal(SIGPIPE, previous);
    ::close(input[1]);
    if (!written) {
        // The pipe closed: raykite has ended or is ending; say how, not only that it did.
        if (!wait_for_end(2.0)) {
            ::kill(pid_, SIGKILL);
            wait_for_end(2.0);
        }
        throw raykite_error("raykite ended" +
                            (status_ >= 0 ? " with status " + std::to_string(status_) : "") +
                            " before it read its answers; its terminal output is in " + log_file);
    }
}

raykite_child::~raykite_child() {
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (!wait_for_end(2.0)) ::kill(pid_, SIGKILL);
        wait_for_end(2.0);
    }
}

bool raykite_child::running() {
    // Once waitpid has collected the child, its number may be given to another process, so it is
    // not asked about again.
    if (ended_ || pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !ended_;
}

bool raykite_child::wait_for_end(double seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running()) {
        // Checked after running, so even a wait of 0 seconds looks at the child once.
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void raykite_child::stop(const std::string& exchange_dir, double seconds) {
    if (!running()) return;
    try {
        post_command(exchange_dir, find_command("quit")->number, std::nullopt, seconds);
    } catch (const raykite_error&) {
        // raykite did not take the quit; the signals below end it.
    }
    // Returning here skips the signals, which must not go to a pid already collected.
    if (wait_for_end(seconds)) return;
    ::kill(pid_, SIGTERM);
    if (!wait_for_end(2.0)) ::kill(pid_, SIGKILL);
    wait_for_end(2.0);
}

}  // namespace raykite::web
