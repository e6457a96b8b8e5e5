/*
 * Opens many loopback connections and keeps them going from one background thread, counting what
 * the server does to them. The constructor opens each member before that thread starts; from then
 * on the thread alone touches the members, until the destructor has joined it. The tally and the
 * ending flag are shared between threads and guarded by the mutex. Each round polls the sockets,
 * reads those that are ready, reopens slow connections that were cut, sends the header lines that
 * are due and publishes the streams' figures.
 */
#include "tests/web/support/crowd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <nlohmann/json.hpp>

#include "tests/web/support/raw_http.h"

namespace raykite::testing {
namespace {

// MSG_DONTWAIT keeps one full socket from stalling the whole crowd; MSG_NOSIGNAL makes a write to
// a closed connection an error instead of a SIGPIPE that would end the test program.
void send_all(int fd, const std::string& text) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

crowd::crowd(crowd_plan plan) : plan_(std::move(plan)) {
    // At least 1, because it divides below.
    const int per = std::max(1, plan_.per_address);
    auto address_of = [&](int group) { return "127.0.0." + std::to_string(2 + group); };
    const int slow_groups = (plan_.slow_headers + per - 1) / per;
    for (int i = 0; i < plan_.slow_headers + plan_.streams; ++i) {
        member m;
        m.stream = i >= plan_.slow_headers;
        m.from = m.stream ? address_of(slow_groups + (i - plan_.slow_headers) / per) : address_of(i / per);
        members_.push_back(m);
    }
    for (member& m : members_) open(m);
    // Started last: open() changes members without a lock of their own.
    thread_ = std::thread([this] { keep_going(); });
}

crowd::~crowd() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    // Joined with the mutex released, since keep_going() must take it to see ending_.
    thread_.join();
    for (member& m : members_) {
        if (m.fd >= 0) ::close(m.fd);
    }
}

void crowd::open(member& m) {
    m.fd = connect_from(m.from, plan_.port);
    m.opened = clock::now();
    m.lines = 0;
    m.received.clear();
    m.head_read = false;
    m.view = 0;
    // Held to the end for the tally, so a caller must not hold mutex_ already.
    std::lock_guard lock(mutex_);
    // A member that could not connect keeps fd -1; keep_going() skips it and does not try again.
    if (m.fd < 0) {
        ++tally_.refused;
        return;
    }
    ::fcntl(m.fd, F_SETFL, ::fcntl(m.fd, F_GETFL) | O_NONBLOCK);
    if (m.stream) {
        send_all(m.fd, "GET /api/events?token=" + plan_.token + " HTTP/1.1\r\nHost: " + plan_.host +
                           "\r\n\r\n");
        ++tally_.streams_open;
    } else {
        // No blank line follows, so the server goes on waiting for the rest of the headers.
        send_all(m.fd, "GET / HTTP/1.1\r\nHost: " + plan_.host + "\r\n");
        m.next_line = m.opened + std::chrono::duration_cast<clock::duration>(
                                     std::chrono::duration<double>(plan_.line_every_s));
        ++tally_.slow_open;
    }
}

bool crowd::take(member& m) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(m.fd, buffer, sizeof buffer, 0);
        if (n == 0) return false;
        // EAGAIN means everything that had arrived is read; another error counts as closed.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        m.received.append(buffer, static_cast<std::size_t>(n));
        if (!m.stream) continue;
        if (!m.head_read) {
            const auto end = m.received.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            // Returning with head_read still false makes keep_going() count the stream as refused.
            if (!m.received.starts_with("HTTP/1.1 200")) return false;
            m.head_read = true;
            m.received.erase(0, end + 4);
        }
        // Each event comes whole in one chunk: "event: view\ndata: JSON\n\n".
        for (auto at = m.received.find("event: view\ndata: "); at != std::string::npos;
             at = m.received.find("event: view\ndata: ")) {
            const auto end = m.received.find("\n\n", at);
            // The rest of this event has not arrived; it stays in the buffer for a later recv().
            if (end == std::string::npos) break;
            // 18 is the length of the searched prefix: 11 for "event: view", 1 for the newline, 6
            // for "data: ". Bad JSON is discarded without an exception and leaves the last view
            // standing.
            const auto view = nlohmann::json::parse(m.received.substr(at + 18, end - at - 18),
                                                    nullptr, false);
            if (view.is_object()) m.view = view["state"].value("sequence", 0L);
            // Erasing from 0 also drops the chunk framing in front of the event.
            m.received.erase(0, end + 2);
        }
        if (m.received.size() > (1u << 22)) m.received.clear();
    }
}

void crowd::keep_going() {
    std::vector<pollfd> entries;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (ending_) return;
        }
        entries.clear();
        // One entry per member, closed ones too, so that entries[i] belongs to members_[i]; poll()
        // ignores a negative descriptor.
        for (const member& m : members_) entries.push_back({m.fd, POLLIN, 0});
        ::poll(entries.data(), entries.size(), 20);
        const auto now = clock::now();
        for (std::size_t i = 0; i < members_.size(); ++i) {
            member& m = members_[i];
            if (m.fd < 0) continue;
            if (entries[i].revents != 0 && !take(m)) {
                ::close(m.fd);
                m.fd = -1;
                std::lock_guard lock(mutex_);
                if (m.stream) {
                    --tally_.streams_open;
                    if (!m.head_read) ++tally_.refused;
                    // A stream that ended stays closed; only slow connections are reopened.
                    continue;
                }
                --tally_.slow_open;
                ++tally_.slow_cut;
                if (m.received.starts_with("HTTP/1.1 408")) ++tally_.slow_cut_with_408;
                tally_.slow_longest_s = std::max(
                    tally_.slow_longest_s, std::chrono::duration<double>(now - m.opened).count());
            }
            if (m.fd < 0 && !m.stream) {
                open(m);  // the slow client comes back at once
            } else if (!m.stream && now >= m.next_line) {
                send_all(m.fd, "X-Slow-" + std::to_string(m.lines) + ": " + std::to_string(m.lines) +
                                   "\r\n");
                ++m.lines;
                // Counted from the last due time, not from now, so that late rounds do not stretch
                // the average interval.
                m.next_line += std::chrono::duration_cast<clock::duration>(
                    std::chrono::duration<double>(plan_.line_every_s));
            }
        }
        // LONG_MAX stands for no open stream. An open one without a view counts as 0, so
        // oldest_view stays 0 until each open stream has had one.
        long oldest = LONG_MAX;
        int viewing = 0;
        for (const member& m : members_) {
            if (!m.stream || m.fd < 0) continue;
            oldest = std::min(oldest, m.view);
            if (m.view > 0) ++viewing;
        }
        std::lock_guard lock(mutex_);
        tally_.oldest_view = oldest == LONG_MAX ? 0 : oldest;
        tally_.streams_viewing = viewing;
    }
}

crowd_tally crowd::tally() const {
    std::lock_guard lock(mutex_);
    return tally_;
}

bool crowd::wait_for(const std::function<bool(const crowd_tally&)>& condition,
                     double seconds) const {
    const auto until = clock::now() + std::chrono::duration_cast<clock::duration>(
                                          std::chrono::duration<double>(seconds));
    while (clock::now() < until) {
        if (condition(tally())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last look after the deadline, so the condition is tested at least once even with 0
    // seconds.
    return condition(tally());
}

}  // namespace raykite::testing
