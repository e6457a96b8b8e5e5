#include "frontend/post_command.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "core/raykite_error.h"
#include "core/text_field.h"
#include "exchange/locked_transfer.h"
#include "exchange/post_note.h"
#include "frontend/command_value.h"
#include "state/live_state.h"
#include "frontend/locked_file.h"
#include "frontend/raykite_process.h"
#include "frontend/route_lease.h"

namespace raykite {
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

// Waits until "change" says something other than "yes".
void wait_for_taken(const std::string& change, const deadline& limit) {
    for (;;) {
        if (!says_yes(read_first_line_locked(change, limit))) return;
        if (passed(limit)) {
            throw raykite_error(error_kind::not_ready,
                                "no raykite took the previous command: " + change +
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

// The post itself, the posting turn held: waits until raykite has taken the previous
// command, then writes the note, the value, "option" and "yes".
post_receipt post_in_turn(const std::string& dir, int number,
                          const std::optional<command_value>& value,
                          const std::optional<route_step>& step, const deadline& limit) {
    const std::string change = dir + "/change";
    const std::string option = dir + "/option";
    const std::string post = dir + "/" + std::string(post_file_name);
    const std::string number_text = option_text(number);
    wait_for_taken(change, limit);
    wait_after_last_write(change);
    post_receipt receipt;
    // The raykite the command goes to; one that has ended or left no state takes it by the
    // plain protocol, if at all.
    try {
        const std::optional<live_state> state = read_live_state(dir);
        if (state && !state->ended) receipt.instance = state->instance;
    } catch (const raykite_error&) {
    }
    receipt.posted_unix_s = unix_now_s();
    if (!receipt.instance.empty()) {
        receipt.token = fresh_token();
        // An exchange directory made before the note existed gets the file now.
        ensure_file_locked(post, limit);
        write_line_locked(post,
                          post_note_line({post_note::kind::pending, receipt.instance,
                                          receipt.token, {}, step}),
                          limit);
    } else if (::access(post.c_str(), F_OK) == 0) {
        // No note for a raykite of the plain protocol, nor an old one that would stand for it.
        write_line_locked(post, "", limit);
    }
    if (value) write_line_locked(dir + "/" + value->file, value->text, limit);
    write_line_locked(option, number_text, limit);
    write_line_locked(change, "yes", limit);
    return receipt;
}

}  // namespace

posting_turn::posting_turn(const std::string& exchange_dir, const deadline& limit) {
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
            // raykite-ctl or raykite-web alike: busy, not a bad request.
            throw raykite_error(error_kind::conflict,
                                "another front end (raykite-ctl or raykite-web) kept posting "
                                "in " + exchange_dir + " for the whole timeout; try again");
        }
        short_pause();
    }
}

posting_turn::~posting_turn() { ::close(fd_); }

std::string fresh_token() {
    std::random_device random;
    char token[17];
    std::snprintf(token, sizeof token, "%08x%08x", random(), random());
    return token;
}

bool says_yes(const std::string& first_line) {
    return trimmed(text_field(first_line, 80)) == "yes";
}

post_receipt post_command(const std::string& exchange_dir, int number,
                          const std::optional<command_value>& value, double timeout_seconds,
                          const std::optional<route_step>& step) {
    const std::string dir(trimmed(exchange_dir));
    require_file(dir + "/change");
    require_file(dir + "/option");
    if (value) require_file(dir + "/" + value->file);

    const deadline limit = deadline_after(timeout_seconds);
    const std::string own = step ? step->lease : std::string();
    std::vector<std::string> notes;
    for (;;) {
        // First without the turn, which a running route's posts take again and again.
        route_check route = route_in_way(dir, own);
        notes.insert(notes.end(), route.notes.begin(), route.notes.end());
        if (!route.holder) {
            const posting_turn turn(dir, limit);
            // Again under the turn: a route that takes the lease now does so before this
            // post or after it, never between the look and the "yes".
            route = route_in_way(dir, own);
            notes.insert(notes.end(), route.notes.begin(), route.notes.end());
            if (!route.holder) {
                post_receipt receipt = post_in_turn(dir, number, value, step, limit);
                receipt.notes = std::move(notes);
                return receipt;
            }
        }
        if (passed(limit)) throw raykite_error(error_kind::conflict, route_busy_message(*route.holder));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

withdraw_result withdraw_post(const std::string& exchange_dir, const post_receipt& receipt,
                              double timeout_seconds) {
    const std::string dir(trimmed(exchange_dir));
    const std::string change = dir + "/change";
    const std::string post = dir + "/" + std::string(post_file_name);
    const deadline limit = deadline_after(timeout_seconds);
    const exchange_access access = front_end_access(open_purpose::update, limit);
    // raykite takes a command in one hold of the note's lock: while this front end holds it,
    // raykite has either taken the command wholly (reset "change", noted it taken) or not
    // begun, so "change" and the note read meanwhile tell truly whether it is still waiting.
    post_note_hold hold(post, access);
    if (!hold.held()) return {withdraw_result::kind::undecided, lock_timeout_message(post, limit)};
    bool withdrawn = false;
    const bool done = locked_transfer(
        change, access,
        [&](std::FILE* stream) {
            if (!says_yes(read_first_line(stream).value_or(""))) return;
            // A "yes" of the plain protocol is this front end's own: no other posts before
            // raykite has taken it.
            if (!receipt.token.empty()) {
                const post_note note = hold.note();
                if (note.what != post_note::kind::pending || note.token != receipt.token) return;
            }
            if (std::fseek(stream, 0, SEEK_SET) != 0 || ::ftruncate(::fileno(stream), 0) != 0 ||
                std::fputs("no\n", stream) < 0) {
                throw raykite_error(transfer_failure_message(change, open_purpose::write, errno));
            }
            withdrawn = true;
        },
        [](int) {});
    if (!done) return {withdraw_result::kind::undecided, lock_timeout_message(change, limit)};
    if (!withdrawn) return {withdraw_result::kind::taken, {}};
    if (!receipt.token.empty()) hold.put({});
    hold.release();
    return {withdraw_result::kind::withdrawn, {}};
}

}  // namespace raykite
