// raykite-web answers only its own page: requests without the run's token, from another
// origin or host, for files outside its folders, or with oversized or malformed bodies are
// refused and post nothing; a well-formed command is posted through the exchange files.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/web/support/web_fixture.h"

namespace raykite::testing {
namespace {

// Talks to a running server over raw sockets with request text built by hand, so that a header can
// be missing, doubled or wrong. The helpers give the header lines a proper request of the page
// carries; a test leaves out or spoils one of them, sends the text with send_raw and checks the
// status. Refusals are then checked a second time in the exchange files, which must still hold
// their starting values. No raykite counts as running until a test writes a state, so a test that
// wants a command accepted has to write one first.
class web_server_test : public web_fixture {
  protected:
    // The headers argument is empty or made of whole lines, each with its own CRLF, because the
    // blank line that ends the header block follows it directly. Content-Length is counted from
    // the body, so a refusal never comes from a length that does not match.
    std::string post_request(const std::string& body, const std::string& headers) const {
        return "POST /api/command HTTP/1.1\r\nHost: " + host() +
               "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
    }
    std::string token_header() const { return "X-Raykite-Token: " + token() + "\r\n"; }
    std::string origin_header() const { return "Origin: http://" + host() + "\r\n"; }
    // These are the values before any command is posted. A posted vtop of 3500 would turn them
    // into yes, 10 and 3500.0, so a test can call this only as long as nothing it sent was
    // accepted.
    void expect_nothing_posted() {
        EXPECT_EQ(exchange_line("change"), "no");
        EXPECT_EQ(exchange_line("option"), "80");
        EXPECT_EQ(exchange_line("Vtop"), "80");
    }
};

// Covers a token that is absent, one that is wrong, one that lacks only its first character, and
// the right one in the wrong place.
TEST_F(web_server_test, RequestsWithoutTheTokenAreRefused) {
    const int port = server->port();
    const std::vector<std::string> refused{
        get_request(port, "/"),
        get_request(port, "/?token=0123456789abcdef0123456789abcdef"),
        get_request(port, "/api/view"),
        get_request(port, "/api/commands", "X-Raykite-Token: " + token().substr(1) + "\r\n"),
        get_request(port, "/api/events"),
        get_request(port, "/api/traces.png?xmin=0&xmax=1&top=0&bottom=1&w=1&h=1&clip=1"),
        post_request(R"({"name":"vtop","value":"3500"})", ""),
        post_request(R"({"name":"vtop","value":"3500"})",
                     "X-Raykite-Token: x\r\n" + origin_header()),
        // In the query only: a change needs the header, which no other page can set.
        "POST /api/command?token=" + token() + " HTTP/1.1\r\nHost: " + host() +
            "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n"
            R"({"name":"quit"})",
    };
    for (const std::string& request : refused) {
        SCOPED_TRACE(request.substr(0, request.find('\r')));
        EXPECT_EQ(send_raw(port, request).status, 403);
    }
    // Checked once after the whole loop: a single accepted command among the requests would have
    // changed the files for good.
    expect_nothing_posted();
    // The counterpart to the refusals: with the right token in its query the page is served, and
    // it carries the token in a content attribute.
    const raw_reply page = send_raw(port, get_request(port, "/?token=" + token()));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("content=\"" + token() + "\""), std::string::npos) << page.body;
}

// Each request here carries the right token, so the 403 can only come from its origin, its host or
// its content type. The same address with the next port number already counts as another origin.
TEST_F(web_server_test, OtherOriginsAndHostsAreRefused) {
    const int port = server->port();
    const std::string body = R"({"name":"vtop","value":"3500"})";
    const std::vector<std::string> refused{
        post_request(body, token_header() + "Origin: http://evil.example\r\n"),
        post_request(
            body, token_header() + "Origin: http://127.0.0.1:" + std::to_string(port + 1) + "\r\n"),
        post_request(body, token_header() + "Origin: null\r\n"),
        // A name of the attacker's that resolves to 127.0.0.1 reaches the server with its
        // own Host header.
        "GET /api/view?token=" + token() + " HTTP/1.1\r\nHost: rebound.example:" +
            std::to_string(port) + "\r\nConnection: close\r\n\r\n",
    };
    for (const std::string& request : refused) {
        SCOPED_TRACE(request.substr(0, 60));
        EXPECT_EQ(send_raw(port, request).status, 403);
    }
    // A form of another site can only send text/plain.
    std::string plain = post_request(body, token_header() + origin_header());
    // 16 is the length of "application/json". Its first occurrence is the Content-Type line, so
    // the body and its Content-Length stay as they were.
    plain.replace(plain.find("application/json"), 16, "text/plain");
    EXPECT_EQ(send_raw(port, plain).status, 403);
    expect_nothing_posted();
}

// Two Host headers: the first one known, the second another site's, in either order. A
// server that checked only one of them would answer a request another reader of the
// headers takes as meant for evil.example.
TEST_F(web_server_test, ARequestWithTwoHostHeadersIsRefused) {
    const int port = server->port();
    const std::string ours = "127.0.0.1:" + std::to_string(port);
    // The last pair repeats the server's own name, so it is the number of Host headers that is
    // refused, whatever they say. The status is 400 here, while a single foreign Host gets 403.
    for (const auto& [first, second] : {std::pair{ours, std::string("evil.example")},
                                        std::pair{std::string("evil.example"), ours},
                                        std::pair{ours, ours}}) {
        const std::string request = "GET /api/view?token=" + token() + " HTTP/1.1\r\nHost: " +
                                    first + "\r\nHost: " + second +
                                    "\r\nConnection: close\r\n\r\n";
        SCOPED_TRACE(first + " then " + second);
        const raw_reply reply = send_raw(port, request);
        EXPECT_EQ(reply.status, 400);
        EXPECT_NE(reply.body.find("exactly one Host header"), std::string::npos) << reply.body;
    }
}

// The same command is sent twice, before and after a state is written, so the running raykite is
// the only difference between refusal and posting.
TEST_F(web_server_test, CommandIsPostedThroughTheExchangeFilesOnlyWhileRaykiteRuns) {
    const std::string body = R"({"name":"vtop","value":"3500"})";
    const raw_reply none =
        send_raw(server->port(), post_request(body, token_header() + origin_header()));
    EXPECT_EQ(none.status, 400);
    EXPECT_NE(none.body.find("no raykite runs"), std::string::npos) << none.body;
    expect_nothing_posted();

    // From here on the exchange directory tells of a running raykite; without this the second
    // request would be refused like the first.
    write_state(running_state(1));
    const raw_reply reply = send_raw(
        server->port(),
        post_request(R"({"name":"vtop","value":"3500"})", token_header() + origin_header()));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The text is rewritten on its way: "3500" arrives as "3500.0". The option posted with it, 10,
    // is the command's number in the table.
    EXPECT_EQ(exchange_line("Vtop"), "3500.0");
    EXPECT_EQ(exchange_line("option"), "10");
    EXPECT_EQ(exchange_line("change"), "yes");
}

// Token and origin are right in each request, so the 400 comes from the body alone. Range and
// field width are separate rules: a thickness of 12345 lies within 0 to 99999 and is still refused
// because it does not fit its field.
TEST_F(web_server_test, MalformedAndOutOfRangeCommandsAreRefusedWithTheFieldsRule) {
    const std::vector<std::pair<std::string, std::string>> refused{
        {"not json", "not JSON"},
        {R"(["vtop"])", "posted as"},
        {R"({"name":"teleport"})", "unknown command"},
        {R"({"name":"vtop"})", "needs its value"},
        {R"({"name":"vtop","value":3500})", "needs its value as text"},
        {R"({"name":"vtop","value":"2000000"})", "outside 0 to 99999.9 m/s"},
        {R"({"name":"vtop","value":"-5"})", "must be above 0 m/s"},
        {R"({"name":"thickness","value":"-5"})", "outside 0 to 99999 m"},
        {R"({"name":"thickness","value":"12345"})", "does not fit"},
        {R"({"name":"thickness-step","value":"2.5"})", "whole number"},
        {R"({"name":"layer","value":"100"})", "outside -9 to 99"},
        {R"({"name":"quit","value":"now"})", "takes no value"},
        {R"({"name":"vtop","value":"3500","file":"/etc/passwd"})", "unknown field"},
        // A value's control bytes and NUL are shown escaped, once, and the message goes on
        // after the NUL (in the JSON body a backslash is itself written \\).
        {R"({"name":"vtop","value":"35\u001b[31m"})", R"(\"35\\x1b[31m\" is not a number)"},
        {R"({"name":"vtop","value":"35\u0000x"})", R"(\"35\\x00x\" is not a number)"},
    };
    for (const auto& [body, message] : refused) {
        SCOPED_TRACE(body);
        const raw_reply reply =
            send_raw(server->port(), post_request(body, token_header() + origin_header()));
        EXPECT_EQ(reply.status, 400);
        // The reply is searched as raw JSON text, not parsed, which is why the expected messages
        // with quotes and backslashes are written in their escaped form.
        EXPECT_NE(reply.body.find(message), std::string::npos) << reply.body;
    }
    expect_nothing_posted();
}

// The body is well-formed JSON of 5026 bytes, 5000 of them digits, with a matching Content-Length.
// It must be turned down for its size, with 413, and not for its value, which would give 400.
TEST_F(web_server_test, OversizedBodyIsRefused) {
    const std::string body = R"({"name":"vtop","value":")" + std::string(5000, '1') + "\"}";
    const raw_reply reply =
        send_raw(server->port(), post_request(body, token_header() + origin_header()));
    EXPECT_EQ(reply.status, 413);
    expect_nothing_posted();
}

TEST_F(web_server_test, OnlyFilesInsideThePageFolderAreServed) {
    std::ofstream(scratch.file("secret.js")) << "secret";
    // Two links inside the page folder lead out of it, one straight to the file and one to the
    // directory that holds it. Their request paths contain no dots to give them away, so only the
    // resolved path shows where they end.
    ASSERT_EQ(::symlink(scratch.file("secret.js").c_str(), (page + "/link.js").c_str()), 0);
    ASSERT_EQ(::symlink(scratch.path().c_str(), (page + "/up").c_str()), 0);
    const int port = server->port();
    // Dots and slashes come plain, percent-encoded in both letter cases, and encoded twice: %252e
    // turns into %2e after one decoding and into a dot only after a second.
    const std::vector<std::string> refused{
        "/page/../secret.js",
        "/page/../../etc/passwd",
        "/page//etc/passwd",
        "/page/%2e%2e/secret.js",
        "/page/%2E%2E%2Fsecret.js",
        "/page/..%2fsecret.js",
        "/page/%252e%252e/secret.js",
        "/page/..\\secret.js",
        "/page/./app.js/../../secret.js",
        "/page/link.js",
        "/page/up/secret.js",
        "/page/index.html%00.js",
        "/page/",
        "/lib/../page/app.js",
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        const raw_reply reply = send_raw(port, get_request(port, path));
        // Which check stops a path decides its status, so several are allowed; what matters is
        // that the file is not delivered.
        EXPECT_TRUE(reply.status == 404 || reply.status == 400 || reply.status == 403)
            << reply.status;
        // The word is the file's content and also part of its name, so a reply that repeated the
        // requested path would fail here too.
        EXPECT_EQ(reply.body.find("secret"), std::string::npos);
    }
    // Shows that the page folder is served at all, without which each refusal above would prove
    // nothing. Files below /page/ need no token.
    const raw_reply served = send_raw(port, get_request(port, "/page/app.js"));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, "// the page");
}

TEST_F(web_server_test, ListensOnlyOnTheLoopbackAddressByDefault) {
    const int port = server->port();
    // Done first, so that a failed connection below means a closed address and not a dead server.
    EXPECT_EQ(send_raw(port, get_request(port, "/page/app.js")).status, 200);
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(::getifaddrs(&interfaces), 0);
    int tried = 0;
    for (ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
        // getifaddrs lists interfaces without an address too, with a null pointer; of the others
        // only the IPv4 ones are tried.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in address = *reinterpret_cast<sockaddr_in*>(i->ifa_addr);
        if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
        address.sin_port = htons(static_cast<uint16_t>(port));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << "reached on " << inet_ntoa(address.sin_addr);
        ::close(fd);
        ++tried;
    }
    ::freeifaddrs(interfaces);
    // With no other address the loop has checked nothing, so the test reports a skip instead of a
    // pass.
    if (tried == 0) GTEST_SKIP() << "this machine has no address but the loopback to try";
}

TEST_F(web_server_test, TheCommandTableIsServedWithItsFieldRules) {
    const raw_reply reply =
        send_raw(server->port(), get_request(server->port(), "/api/commands", token_header()));
    ASSERT_EQ(reply.status, 200);
    const nlohmann::json table = nlohmann::json::parse(reply.body);
    // Without this flag a table that lacks vtop would pass, as the checks in the loop would never
    // run.
    bool vtop_seen = false;
    for (const auto& command : table) {
        if (command["name"] != "vtop") continue;
        vtop_seen = true;
        EXPECT_EQ(command["number"], 10);
        EXPECT_EQ(command["unit"], "m/s");
        EXPECT_EQ(command["rule"]["min"], 0.0);
        // The same limits stand in the refusal of a vtop of 2000000, so page and server go by one
        // rule.
        EXPECT_EQ(command["rule"]["max"], 99999.9);
        EXPECT_EQ(command["rule"]["whole"], false);
    }
    EXPECT_TRUE(vtop_seen);
}

}  // namespace
}  // namespace raykite::testing
