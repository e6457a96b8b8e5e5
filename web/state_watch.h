// Follows raykite's live state file. raykite replaces state.json whole (written beside,
// renamed into place) after every refresh; the watcher sees the rename through inotify,
// reads the new file at once and keeps it, turned into a view by the caller's function, as
// the latest; then it tells whoever follows it. When inotify is not available it looks
// every few milliseconds.
#pragma once

#include <atomic>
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
    // it must not throw. `changed` is called after every new view and every notify(), on
    // the thread that made it; it must be quick.
    state_watch(std::string state_file, view_maker make_view, std::string companion_file = "",
                std::function<void()> changed = {});
    ~state_watch();
    state_watch(const state_watch&) = delete;
    state_watch& operator=(const state_watch&) = delete;

    std::shared_ptr<const live_view> latest() const;

    // Tells of news other than a view (a fit's status) as of a new view.
    void notify();

  private:
    void run();
    bool read_if_changed();

    std::string state_file_;
    view_maker make_view_;
    std::string companion_file_;
    std::function<void()> changed_;
    mutable std::mutex mutex_;
    std::shared_ptr<const live_view> latest_;
    std::atomic<bool> stopping_{false};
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
