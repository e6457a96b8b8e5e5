#include "tools/ctl/post_command.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "commands/command_table.h"
#include "frontend/raykite_process.h"
#include "project/raykite_error.h"
#include "project/text_field.h"
#include "tools/ctl/locked_file.h"

namespace raykite::ctl {
namespace {

// raykite takes "option" and the command's value right after it has written "no" into
// "change"; a command posted within this time of that write could still replace them.
constexpr auto settle_time = std::chrono::milliseconds(200);

std::string missing_file_message(const std::string& path) {
    return "exchange file " + path +
           " is missing; create the exchange files with 'raykite-ctl init' (in a project "
           "that already has its raykite.config: 'raykite-ctl init --exchange-only')";
}

void require_file(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) throw raykite_error(missing_file_message(path));
        throw raykite_error("cannot use exchange file " + path + ": " + std::strerror(errno));
    }
}

// Front ends that post at the same moment go one after another: each holds an advisory
// lock of the exchange directory from its look at "change" to its "yes". raykite never
// takes this lock; the kernel drops it when a front end dies.
class posting_turn {
  public:
    posting_turn(const std::string& exchange_dir, const deadline& limit) {
        fd_ = ::open(exchange_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            throw raykite_error("cannot open the exchange directory " + exchange_dir + ": " +
                                std::strerror(errno));
        }
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                const int error = errno;
                ::close(fd_);
                throw raykite_error("cannot lock the exchange directory " + exchange_dir + ": " +
                                    std::strerror(error));
            }
            if (passed(limit)) {
                ::close(fd_);
                throw raykite_error("another raykite-ctl kept posting in " + exchange_dir +
                                    " for the whole timeout");
            }
            short_pause();
        }
    }
    ~posting_turn() { ::close(fd_); }
    posting_turn(const posting_turn&) = delete;
    posting_turn& operator=(const posting_turn&) = delete;

  private:
    int fd_ = -1;
};

// Waits until "change" says something other than "yes".
void wait_for_taken(const std::string& change, const deadline& limit) {
    for (;;) {
        if (!says_yes(read_first_line_locked(change, limit))) return;
        if (passed(limit)) {
            throw raykite_error("no raykite took the previous command: " + change +
                                " still says yes; is raykite running with this exchange "
                                "directory?");
        }
        short_pause();
    }
}

// Waits out the settle time after the last write of "change".
void wait_after_last_write(const std::string& change) {
    struct stat status {};
    if (::stat(change.c_str(), &status) != 0) {
        throw raykite_error("cannot use exchange file " + change + ": " + std::strerror(errno));
    }
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) +
            std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    const auto since = std::chrono::system_clock::now() - written;
    // A time stamp in the future (a clock set back) costs one settle time, not more.
    if (since < std::chrono::system_clock::duration::zero()) {
        std::this_thread::sleep_for(settle_time);
    } else if (since < settle_time) {
        std::this_thread::sleep_for(settle_time - since);
    }
}

}  // namespace

bool says_yes(const std::string& first_line) {
    return trimmed(text_field(first_line, 80)) == "yes";
}

double post_command(const std::string& exchange_dir, int number,
                    const std::optional<command_value>& value, double timeout_seconds) {
    const std::string dir(trimmed(exchange_dir));
    const std::string change = dir + "/change";
    const std::string option = dir + "/option";
    const std::string number_text = option_text(number);
    require_file(change);
    require_file(option);
    if (value) require_file(dir + "/" + value->file);

    const deadline limit = deadline_after(timeout_seconds);
    const posting_turn turn(dir, limit);
    wait_for_taken(change, limit);
    wait_after_last_write(change);
    const double posted_unix_s = unix_now_s();
    if (value) write_line_locked(dir + "/" + value->file, value->text, limit);
    write_line_locked(option, number_text, limit);
    write_line_locked(change, "yes", limit);
    return posted_unix_s;
}

}  // namespace raykite::ctl
