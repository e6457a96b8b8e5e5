// The hosts and origins raykite-web answers, and its token comparison.
#include "web/access_guard.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace raykite::web {
namespace {

TEST(AccessGuard, HostsOfTheBoundAddress) {
    EXPECT_EQ(hosts_of("127.0.0.1", 8080),
              (std::vector<std::string>{"127.0.0.1:8080", "localhost:8080"}));
    // An IPv6 address is bracketed so that its own colons stay apart from the one before the port.
    EXPECT_EQ(hosts_of("::1", 81), (std::vector<std::string>{"[::1]:81", "localhost:81"}));
    // An address that is not loopback gets no localhost entry.
    EXPECT_EQ(hosts_of("192.0.2.7", 81), (std::vector<std::string>{"192.0.2.7:81"}));
    // Bound to every interface: reached by the loopback address as well as by name.
    const std::vector<std::string> everywhere = hosts_of("0.0.0.0", 81);
    for (const char* host : {"127.0.0.1:81", "localhost:81"}) {
        // Only membership is checked here, so the list may hold further names and come in any
        // order.
        EXPECT_NE(std::find(everywhere.begin(), everywhere.end(), host), everywhere.end()) << host;
    }
}

TEST(AccessGuard, OnlyItsOwnHostsAndOrigins) {
    const access_guard guard(new_token(), hosts_of("127.0.0.1", 8080));
    EXPECT_EQ(guard.token().size(), 32u);
    // A second call must give a different token.
    EXPECT_NE(guard.token(), new_token());
    EXPECT_TRUE(guard.known_host("127.0.0.1:8080"));
    EXPECT_TRUE(guard.known_host("localhost:8080"));
    // The whole text has to match, port included: 8081, a missing port and a trailing space each
    // fail.
    for (const char* host :
         {"127.0.0.1:8081", "127.0.0.1", "evil.example:8080", "", "127.0.0.1:8080 "}) {
        EXPECT_FALSE(guard.known_host(host)) << host;
    }
    EXPECT_TRUE(guard.same_origin("http://127.0.0.1:8080"));
    // An origin is scheme, host and port exactly, so https, a final slash or a missing scheme is
    // enough to differ.
    for (const char* origin : {"https://127.0.0.1:8080", "http://127.0.0.1:8080/", "null",
                               "http://evil.example", "127.0.0.1:8080"}) {
        EXPECT_FALSE(guard.same_origin(origin)) << origin;
    }
    EXPECT_TRUE(same_token(guard.token(), guard.token()));
    // Dropping the first character leaves 31 against 32, so a matching tail is not enough.
    EXPECT_FALSE(same_token(guard.token().substr(1), guard.token()));
    EXPECT_FALSE(same_token("", ""));
}

}  // namespace
}  // namespace raykite::web
