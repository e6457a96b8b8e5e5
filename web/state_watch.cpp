/*
 * Keeps the newest parsed state of a file as a finished view that other threads may go on holding
 * after it is replaced. The constructor reads once on its caller's thread, then run() loops on a
 * thread of its own. Inotify there only cuts the wait short: read_if_changed() alone decides, from
 * the files' marks, whether anything is new. The mutex guards just latest_, since the marks pass
 * from the constructor to that thread.
 */
#include "web/state_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/raykite_error.h"
#include "core/file_input.h"

namespace raykite::web {
namespace {

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

state_watch::state_watch(std::string state_file, view_maker make_view,
                         std::string companion_file, std::function<void()> changed)
    : state_file_(std::move(state_file)),
      make_view_(std::move(make_view)),
      companion_file_(std::move(companion_file)),
      changed_(std::move(changed)),
      latest_(std::make_shared<live_view>()) {
    read_if_changed();
    thread_ = std::thread([this] { run(); });
}

state_watch::~state_watch() {
    // Set before the join, or run() would never end; the join can last one wait, up to 100 ms,
    // plus a read under way.
    stopping_ = true;
    thread_.join();
}

std::shared_ptr<const live_view> state_watch::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

void state_watch::notify() {
    if (changed_) changed_();
}

bool state_watch::read_if_changed() {
    struct stat status {};
    if (::stat(state_file_.c_str(), &status) != 0) return false;
    const file_mark mark{static_cast<unsigned long>(status.st_ino),
                         static_cast<long long>(status.st_size),
                         status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec};
    // An absent companion keeps size -1, so its appearing or vanishing counts as a change too.
    file_mark companion;
    if (struct stat other {}; !companion_file_.empty() && ::stat(companion_file_.c_str(), &other) == 0) {
        companion = {static_cast<unsigned long>(other.st_ino), static_cast<long long>(other.st_size),
                     other.st_ctim.tv_sec * 1000000000LL + other.st_ctim.tv_nsec};
    }
    if (mark == mark_ && companion == companion_mark_) return false;
    auto view = std::make_shared<live_view>();
    std::string text;
    try {
        // Never waited on: a FIFO or a huge file in the state's place is skipped, so the
        // watcher keeps looking and ends when asked.
        std::optional<std::string> read = read_regular_file(state_file_, live_state_limit_bytes);
        if (!read) return false;
        text = std::move(*read);
        view->state = parse_live_state(text, state_file_);
    } catch (const raykite_error&) {
        // A file caught while it is written in place (never by raykite) is read again later.
        return false;
    }
    // Stored only after a good parse, so a failed read is tried again on the next pass. The mark
    // predates the read: a file replaced in between differs next time and is read again.
    mark_ = mark;
    companion_mark_ = companion;
    view->text = make_view_(view->state, text);
    {
        std::lock_guard lock(mutex_);
        view->version = latest_->version + 1;
        latest_ = std::move(view);
    }
    // Called with the mutex released, so that changed_ may call latest() without deadlock.
    notify();
    return true;
}

void state_watch::run() {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int watch = -1;
    // The folder may appear only after raykite has started; the watch is set up then.
    auto add_watch = [&] {
        if (fd >= 0 && watch < 0) {
            watch = ::inotify_add_watch(fd, folder_of(state_file_).c_str(),
                                        IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE);
        }
    };
    add_watch();
    while (!stopping_) {
        const int wait_ms = watch >= 0 ? 100 : 5;
        if (watch >= 0) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, wait_ms) > 0) {
                char events[4096];
                // The events' content is not used; they are drained because leftovers would make
                // the next poll return at once.
                while (::read(fd, events, sizeof events) > 0) {
                }
            }
        } else {
            ::usleep(wait_ms * 1000);
            add_watch();
        }
        read_if_changed();
    }
    if (fd >= 0) ::close(fd);
}

}  // namespace raykite::web
