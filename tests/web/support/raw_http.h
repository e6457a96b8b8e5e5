// HTTP spoken byte by byte to a server on the loopback interface, as a client (or an
// attacker) with its own timing would: requests sent exactly as given, from any address of
// 127.0.0.0/8, and the replies read back whole.
#pragma once

#include <string>
#include <vector>

namespace raykite::testing {

struct raw_reply {
    int status = 0;  // 0: no reply
    std::string head;
    std::string body;
};

// A connected socket from the loopback address `from` to 127.0.0.1:`port`; -1 when the
// connection could not be made.
int connect_from(const std::string& from, int port);

// Sends `request` as it stands (no normalising of the path) and reads until the server
// closes, at most `timeout_s` in all; the first reply in what came back.
raw_reply send_raw(int port, const std::string& request, double timeout_s = 10.0,
                   const std::string& from = "127.0.0.1");

// Everything the server sent on `fd` until it closed or `timeout_s` passed.
std::string read_until_closed(int fd, double timeout_s);

// The replies in `text`, one after the other, each as long as its Content-Length says.
std::vector<raw_reply> replies_in(const std::string& text);

// A GET of `target` naming the server in its Host header.
std::string get_request(int port, const std::string& target, const std::string& extra_headers = "");

}  // namespace raykite::testing
