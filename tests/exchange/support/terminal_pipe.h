// Standard output sent into a pipe that a reader thread drains, so that a test can wait for
// a line the code under test prints while it is still running (a pause, a wait for a lock).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace raykite::testing {

class terminal_pipe {
  public:
    terminal_pipe();
    ~terminal_pipe();
    terminal_pipe(const terminal_pipe&) = delete;
    terminal_pipe& operator=(const terminal_pipe&) = delete;

    // Blocks until `text` has been printed; false if it has not come within a minute, so
    // that a fault shows as a failure rather than a hang.
    bool wait_for(const std::string& text);
    // Restores standard output and returns everything printed.
    std::string finish();

  private:
    int saved_stdout_ = -1;
    int read_end_ = -1;
    bool finished_ = false;
    std::string shown_;
    std::mutex mutex_;
    std::condition_variable grown_;
    std::thread reader_;
};

}  // namespace raykite::testing
