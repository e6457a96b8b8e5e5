/*
 * Puts a pipe in place of standard output and gathers what arrives in one string, which the mutex
 * guards between the reader thread and the callers.
 */
#include "terminal_pipe.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace raykite::testing {

terminal_pipe::terminal_pipe() {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    // Text still buffered from before must leave by the old output, or it would turn up in the
    // pipe.
    std::fflush(stdout);
    saved_stdout_ = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    read_end_ = ends[0];
    reader_ = std::thread([this] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(read_end_, buffer, sizeof buffer);
            if (n <= 0) break;
            std::lock_guard lock(mutex_);
            shown_.append(buffer, static_cast<std::size_t>(n));
            grown_.notify_all();
        }
    });
}

terminal_pipe::~terminal_pipe() { finish(); }

bool terminal_pipe::wait_for(const std::string& text) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before the first wait, so text that came earlier counts too.
    return grown_.wait_for(lock, std::chrono::minutes(1),
                           [&] { return shown_.find(text) != std::string::npos; });
}

std::string terminal_pipe::finish() {
    // The destructor calls this again after an explicit finish.
    if (!finished_) {
        finished_ = true;
        std::fflush(stdout);
        // Closing the pipe's last write end lets the reader see its end.
        ::dup2(saved_stdout_, STDOUT_FILENO);
        ::close(saved_stdout_);
        reader_.join();
        ::close(read_end_);
    }
    std::lock_guard lock(mutex_);
    return shown_;
}

}  // namespace raykite::testing
