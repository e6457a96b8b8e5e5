/*
 * Connects from a chosen loopback address, sends request bytes unchanged and cuts what comes back
 * into replies. send_raw() goes the whole way and closes its socket; a test that needs its own
 * timing, or several requests on one connection, uses the other functions and must close the
 * descriptor from connect_from() itself.
 */
#include "tests/web/support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>

namespace raykite::testing {

int connect_from(const std::string& from, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding before connecting fixes the source address; the source port is left 0 for the system
    // to choose.
    if (::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string read_until_closed(int fd, double timeout_s) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::duration_cast<clock::duration>(
                                          std::chrono::duration<double>(timeout_s));
    std::string all;
    char buffer[16384];
    for (;;) {
        // Worked out anew each turn, so the timeout covers the whole read and not each wait. Less
        // than 1 ms left rounds down to 0 and ends it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now());
        if (left.count() <= 0) break;
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
}

raw_reply send_raw(int port, const std::string& request, double timeout_s, const std::string& from) {
    const int fd = connect_from(from, port);
    if (fd < 0) return {};
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // A server may answer and close before it has taken the whole request, so the reply is
        // still read after a failed send.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    const std::string all = read_until_closed(fd, timeout_s);
    ::close(fd);
    const std::vector<raw_reply> replies = replies_in(all);
    return replies.empty() ? raw_reply{} : replies.front();
}

std::vector<raw_reply> replies_in(const std::string& text) {
    std::vector<raw_reply> replies;
    std::size_t at = 0;
    while (text.compare(at, 9, "HTTP/1.1 ") == 0) {
        const auto end_of_head = text.find("\r\n\r\n", at);
        raw_reply reply;
        reply.status = std::stoi(text.substr(at + 9, 3));
        reply.head = text.substr(at, end_of_head == std::string::npos ? std::string::npos
                                                                       : end_of_head - at);
        // A head cut short is still reported, with an empty body, and ends the list.
        if (end_of_head == std::string::npos) {
            replies.push_back(reply);
            break;
        }
        const std::size_t body_at = end_of_head + 4;
        std::size_t length = text.size() - body_at;  // without a length: up to the close
        std::string lower = reply.head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (const auto field = lower.find("\r\ncontent-length: "); field != std::string::npos) {
            // 18 is the length of the searched text, line break and space included; stoul() stops
            // at the end of the digits.
            length = std::stoul(lower.substr(field + 18));
        }
        reply.body = text.substr(body_at, length);
        replies.push_back(reply);
        // Advances by the bytes really there: a body cut short leaves `at` at the end of the text,
        // where the loop stops, and not beyond it, where compare() would throw.
        at = body_at + reply.body.size();
    }
    return replies;
}

std::string get_request(int port, const std::string& target, const std::string& extra_headers) {
    // Each line in `extra_headers` must bring its own "\r\n"; the last one here is the blank line
    // that ends the head.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n";
}

}  // namespace raykite::testing
