// Follows raykite's live state file. raykite replaces state.json whole (written beside,
// renamed into place) after every refresh; the watcher sees the rename through inotify,
// reads the new file at once and hands it, turned into a view by the caller's function, to
// everyone waiting. When inotify is not available it looks every few milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "state/live_state.h"

namespace raykite::web {

struct live_view {
    long version = 0;  // grows by one with every state read; 0: none read yet
    live_state state;
    std::string text;  // the view sent to the page
};

class state_watch {
  public:
    // The view of a state, from the state and the text of its file.
    using view_maker = std::function<std::string(const live_state& state, const std::string& text)>;

    // Starts following `state_file`; `make_view` runs on the watcher's thread for every new
    // state, and again when `companion_file` (a file the view is made from, if any) changes;
    // it must not throw.
    state_watch(std::string state_file, view_maker make_view, std::string companion_file = "");
    ~state_watch();
    state_watch(const state_watch&) = delete;
    state_watch& operator=(const state_watch&) = delete;

    std::shared_ptr<const live_view> latest() const;
    // The first view newer than `version`, waiting up to `timeout`; the latest (perhaps
    // not newer) when none came in time, the watcher stops, or a notice newer than
    // `notices_seen` came.
    std::shared_ptr<const live_view> wait_newer(long version, std::chrono::milliseconds timeout,
                                                long notices_seen = -1) const;

    // Wakes every wait for news other than a view (a fit's status); `notices` counts them.
    void notify();
    long notices() const;

    // Ends every wait at once, and all later ones, for a server that shuts down.
    void release();

  private:
    void run();
    bool read_if_changed();

    std::string state_file_;
    view_maker make_view_;
    std::string companion_file_;
    long notices_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<const live_view> latest_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> released_{false};
    // What identified the file last read: inode, size, time of change.
    struct file_mark {
        unsigned long inode = 0;
        long long size = -1;
        long long changed_ns = 0;
        bool operator==(const file_mark&) const = default;
    } mark_, companion_mark_;
    std::thread thread_;
};

}  // namespace raykite::web
