/*
 * Runs a function in a forked child, which sends the returned string back through a pipe while the
 * parent reads until end of file or the deadline. The exit status, collected afterwards, decides
 * whether the text read counts as an answer.
 */
#include "tests/common/child_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

namespace raykite::testing {

std::string run_in_child(const std::function<std::string()>& work, std::chrono::seconds limit) {
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(ends[0]);
        std::string answer;
        try {
            answer = work();
        } catch (const std::exception& error) {
            answer = std::string("error: ") + error.what();
        } catch (...) {
            answer = "error: not a std::exception";
        }
        const char* at = answer.data();
        std::size_t left = answer.size();
        // A pipe may take only part of a long answer, so the rest is offered again from where the
        // last write stopped.
        while (left > 0) {
            const ssize_t put = ::write(ends[1], at, left);
            if (put <= 0) break;
            at += put;
            left -= static_cast<std::size_t>(put);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + limit;
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd entry{ends[0], POLLIN, 0};
        // A timeout and an interrupted poll both go back to the deadline check above.
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got <= 0) {
            ended = true;
        } else {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(ends[0]);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return "blocked";
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A crash also closes the pipe, so end of file does not prove success; a partial answer is
    // dropped here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "died";
    return answer;
}

long gone_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    // Until it is reaped, an ended child stays a zombie and its number still counts as a process.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace raykite::testing
