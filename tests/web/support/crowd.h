// A crowd of clients on one server: connections that send their headers slowly (one line
// every few seconds, never the end), and open pages reading their event streams. The
// clients come from the addresses 127.0.0.2 on, at most `per_address` from each, as from
// many machines; one thread keeps them all going.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace raykite::testing {

struct crowd_plan {
    int port = 0;
    std::string host;   // the Host header
    std::string token;  // the event streams'
    int slow_headers = 0;
    double line_every_s = 2.0;
    int streams = 0;
    int per_address = 50;
};

struct crowd_tally {
    int slow_open = 0;          // slow connections open now (a cut one is opened again)
    int slow_cut = 0;           // slow connections the server ended
    int slow_cut_with_408 = 0;  // ... answering 408 first
    double slow_longest_s = 0;  // the longest the server held one before it cut it
    int streams_open = 0;       // event streams still open
    int streams_viewing = 0;    // open streams that have had a view
    long oldest_view = 0;       // the oldest latest view sequence of the open streams
    int refused = 0;            // connections not made, or streams answered other than 200
};

class crowd {
  public:
    explicit crowd(crowd_plan plan);
    ~crowd();  // every connection closed
    crowd(const crowd&) = delete;
    crowd& operator=(const crowd&) = delete;

    crowd_tally tally() const;
    // Looks at the tally every 20 ms for up to `seconds`; true once `condition` holds.
    bool wait_for(const std::function<bool(const crowd_tally&)>& condition, double seconds) const;

  private:
    using clock = std::chrono::steady_clock;
    struct member {
        bool stream = false;
        std::string from;
        int fd = -1;
        clock::time_point opened, next_line;
        int lines = 0;
        std::string received;
        bool head_read = false;
        long view = 0;
    };
    void open(member& m);
    void keep_going();
    // Takes what arrived for `m`; false when the server closed it.
    bool take(member& m);

    crowd_plan plan_;
    std::vector<member> members_;
    mutable std::mutex mutex_;
    crowd_tally tally_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace raykite::testing
