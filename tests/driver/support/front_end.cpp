/*
 * Exchanges values and commands with the running program through one-line files, each guarded by
 * its own lock file. Posting and reading hold the lock for a single write or read, and no two
 * locks are held at once. A command is a chain of such posts followed by polling, so the order of
 * the posts is what keeps it consistent.
 */
#include "front_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "test_project.h"

namespace raykite::testing {
namespace {

using namespace std::chrono_literals;

// Holds the lock from construction to the end of the scope. O_EXCL makes creation fail while the
// file exists, so just one side can succeed; the other retries every millisecond.
class held_lock {
  public:
    explicit held_lock(const std::filesystem::path& file) : lock_(file.string() + "_locked") {
        for (;;) {
            const int fd = ::open(lock_.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd >= 0) {
                ::close(fd);
                // The existence of the file is the lock, not the descriptor, so closing it at once
                // gives nothing up.
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    ~held_lock() { ::unlink(lock_.c_str()); }
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;

  private:
    std::string lock_;
};

}  // namespace

void post_value(const std::filesystem::path& file, const std::string& value) {
    const held_lock lock(file);
    write_file(file, value + "\n");
}

std::string read_value(const std::filesystem::path& file) {
    const held_lock lock(file);
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool send_command(const std::filesystem::path& exchange, int number, const std::string& value_file,
                  const std::string& value) {
    if (!value_file.empty()) post_value(exchange / value_file, value);
    post_value(exchange / "option", std::to_string(number));
    // Posted last because it announces the command: the value and the number must already be in
    // place when the program sees "yes".
    post_value(exchange / "change", "yes");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (read_value(exchange / "change") != "no") {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    // "option" is read right after "change" is reset; give that read time to happen
    // before the next command can be written.
    std::this_thread::sleep_for(100ms);
    return true;
}

}  // namespace raykite::testing
