// raykite-web's transport holds against clients that are slow, many, or send more than
// one request at a time: deadlines for the whole of a request's headers and body, limits
// per client address and in all, a busy answer instead of a queue without end, pipelined
// requests answered in their order, and a stop that ends open event streams.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/file_output.h"
#include "tests/web/support/web_fixture.h"

namespace raykite::testing {
namespace {

using clock_type = std::chrono::steady_clock;
using nlohmann::json;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void send_text(int fd, const std::string& text) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// The reply's JSON error message; empty when there is none.
std::string error_of(const raw_reply& reply) {
    const json body = json::parse(reply.body, nullptr, false);
    return body.is_object() ? body.value("error", "") : "";
}

class transport_test : public web_fixture {
  protected:
    std::string token_query() const { return "?token=" + token(); }
    // The state written and, once the watcher has read it, served as the live view.
    void write_served_state(long sequence) {
        write_state(running_state(sequence));
        for (int i = 0; i < 250; ++i) {
            const raw_reply reply =
                send_raw(server->port(), get_request(server->port(), "/api/view" + token_query()));
            const json view = json::parse(reply.body, nullptr, false);
            if (view.is_object() && view.contains("state") && view["state"].value("sequence", 0L) == sequence) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "the state of sequence " << sequence << " was never served";
    }
    std::string post_command(const std::string& body, const std::string& extra = "") const {
        return "POST /api/command HTTP/1.1\r\nHost: " + host() + "\r\nX-Raykite-Token: " + token() +
               "\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
    }
};

// What a client sends in pieces, one every `every_s`, and what the transport must do
// about it with deadlines of 1 s for the headers and 1 s for the body.
struct slow_case {
    const char* name;
    std::vector<std::string> pieces;
    double every_s;
    int status;               // of the answer; 0: closed without one
    const char* message;      // in the answer
};

class slow_client_test : public transport_test {
  protected:
    slow_client_test() { limits.header_timeout_s = limits.body_timeout_s = 1.0; }
};

TEST_F(slow_client_test, RequestsThatDoNotArriveWholeInTimeAreCutAtTheirDeadline) {
    write_served_state(1);
    const std::string head = "GET /api/view" + token_query() + " HTTP/1.1\r\nHost: " + host() + "\r\n";
    const std::string body = R"({"name":"vtop","value":"3500"})";
    std::string post = post_command(body);
    post.resize(post.size() - body.size());
    const std::vector<slow_case> cases{
        // A header line every 0.3 s: each read is quick, the whole is not.
        {"headers a line at a time", {head, "A: 1\r\n", "B: 2\r\n", "C: 3\r\n", "D: 4\r\n", "E: 5\r\n",
                                      "F: 6\r\n", "G: 7\r\n", "\r\n"}, 0.3, 408,
         "the request's headers did not arrive whole within 1 s"},
        {"nothing after connecting", {}, 0.0, 408, "headers did not arrive whole within 1 s"},
        {"a body a few bytes at a time", {post, body.substr(0, 5), body.substr(5, 5), body.substr(10, 5),
                                          body.substr(15, 5), body.substr(20, 5), body.substr(25)},
         0.3, 408, "the request's body did not arrive whole within 1 s"},
    };
    for (const slow_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = clock_type::now();
        const int fd = connect_from("127.0.0.1", server->port());
        ASSERT_GE(fd, 0);
        std::string received;
        for (const std::string& piece : c.pieces) {
            send_text(fd, piece);
            received += read_until_closed(fd, c.every_s);
        }
        received += read_until_closed(fd, 5.0);
        const double held_s = seconds_since(start);
        ::close(fd);
        const std::vector<raw_reply> replies = replies_in(received);
        ASSERT_EQ(replies.size(), 1u) << received;
        EXPECT_EQ(replies[0].status, c.status);
        EXPECT_NE(error_of(replies[0]).find(c.message), std::string::npos) << replies[0].body;
        EXPECT_GE(held_s, 1.0);
        EXPECT_LT(held_s, 2.5) << "the connection outlived its deadline";
    }
    EXPECT_EQ(exchange_line("change"), "no");  // the cut command was not posted
}

// Requests sent back to back in one packet are answered each, in their order, on the one
// connection; a malformed one after them is answered 400 and ends it.
TEST_F(transport_test, PipelinedRequestsAreAnsweredInTheirOrder) {
    write_served_state(7);
    const std::string keep = "GET /page/app.js HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    const std::string view =
        "GET /api/view" + token_query() + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
    const std::string commands =
        "GET /api/commands" + token_query() + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n";
    struct pipelined {
        const char* name;
        std::string requests;
        std::vector<int> statuses;
    };
    const std::vector<pipelined> cases{
        {"two", keep + commands, {200, 200}},
        {"three, the middle one refused", keep + get_request(server->port(), "/api/view") + commands,
         {200, 403}},
        {"three, the last malformed", keep + view + "GET /page/app.js HTTP/1.1\r\nHost " + host() + "\r\n\r\n",
         {200, 200, 400}},
    };
    for (const pipelined& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = connect_from("127.0.0.1", server->port());
        ASSERT_GE(fd, 0);
        send_text(fd, c.requests);
        const std::vector<raw_reply> replies = replies_in(read_until_closed(fd, 5.0));
        ::close(fd);
        ASSERT_EQ(replies.size(), c.statuses.size());
        for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i].status, c.statuses[i]) << i;
        EXPECT_EQ(replies[0].body, "// the page");
        if (c.statuses == std::vector<int>{200, 200}) {
            EXPECT_NE(replies[1].body.find("\"vtop\""), std::string::npos) << replies[1].body;
        }
        if (c.statuses.size() == 3) {
            EXPECT_EQ(json::parse(replies[1].body)["state"]["sequence"], 7);
            EXPECT_NE(error_of(replies[2]).find("malformed"), std::string::npos) << replies[2].body;
        }
    }
}

// Shapes that two readers of one request could take differently are refused whole.
TEST_F(transport_test, AmbiguousFramingIsRefusedAndNothingPosted) {
    write_served_state(1);
    const std::string start = "POST /api/command HTTP/1.1\r\nHost: " + host() +
                              "\r\nX-Raykite-Token: " + token() +
                              "\r\nContent-Type: application/json\r\n";
    const std::string body = R"({"name":"vtop","value":"3500"})";
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const std::vector<std::pair<const char*, std::string>> cases{
        {"two lengths", start + length + "Content-Length: 5\r\n\r\n" + body},
        {"a length and chunked", start + length + "Transfer-Encoding: chunked\r\n\r\n1e\r\n" + body + "\r\n0\r\n\r\n"},
        {"chunked not last", start + "Transfer-Encoding: chunked, identity\r\n\r\n" + body},
        {"a bad chunk size", start + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + body + "\r\n0\r\n\r\n"},
        {"a space before the colon", start + "Content-Length : 30\r\n\r\n" + body},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        const raw_reply reply = send_raw(server->port(), request, 5.0);
        EXPECT_EQ(reply.status, 400) << reply.head;
    }
    EXPECT_EQ(exchange_line("change"), "no");
}

// A body is refused by its declared length before it is sent, and a chunked one as soon
// as it grows past the limit.
TEST_F(transport_test, OversizedBodiesAreRefusedBeforeTheyAreRead) {
    write_served_state(1);
    const std::string head = "POST /api/command HTTP/1.1\r\nHost: " + host() + "\r\nX-Raykite-Token: " +
                             token() + "\r\nContent-Type: application/json\r\nConnection: close\r\n";
    const raw_reply declared =
        send_raw(server->port(), head + "Content-Length: 1000000\r\n\r\n", 5.0);
    EXPECT_EQ(declared.status, 413);
    EXPECT_EQ(error_of(declared), "the request's body is over 4096 bytes");
    const std::string chunk(3000, ' ');
    const raw_reply chunked = send_raw(
        server->port(),
        head + "Transfer-Encoding: chunked\r\n\r\nbb8\r\n" + chunk + "\r\nbb8\r\n" + chunk + "\r\n0\r\n\r\n", 5.0);
    EXPECT_EQ(chunked.status, 413);
    // curl asks before it sends a large body: told to go on, it is answered as any other.
    const int fd = connect_from("127.0.0.1", server->port());
    ASSERT_GE(fd, 0);
    const std::string body = R"({"name":"teleport"})";
    send_text(fd, head + "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    pollfd entry{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 5000), 1);
    char line[64] = {};
    ASSERT_GT(::recv(fd, line, 25, 0), 0);
    EXPECT_EQ(std::string(line), "HTTP/1.1 100 Continue\r\n\r\n");
    send_text(fd, body);
    const std::vector<raw_reply> replies = replies_in(read_until_closed(fd, 5.0));
    ::close(fd);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 400);
    EXPECT_NE(error_of(replies[0]).find("unknown command"), std::string::npos) << replies[0].body;
    EXPECT_EQ(exchange_line("change"), "no");
}

// Paths up to the target's limit are answered like any other, longer ones refused by the
// limits of the target and of the headers; the server lives on.
TEST_F(transport_test, LongPathsAreAnsweredAndTheServerLivesOn) {
    const std::string long_name(8000, 'a');
    const std::vector<std::pair<std::string, int>> cases{
        {"/page/" + long_name, 404},
        {"/lib/" + long_name, 404},
        {"/api/" + long_name + token_query(), 404},
        {"/" + long_name, 403},
        {"/page/" + std::string(30000, 'a'), 414},
        {"/page/" + std::string(70000, 'a'), 431},
    };
    for (const auto& [target, status] : cases) {
        SCOPED_TRACE(target.substr(0, 12) + "... of " + std::to_string(target.size()));
        EXPECT_EQ(send_raw(server->port(), get_request(server->port(), target), 5.0).status, status);
    }
    const raw_reply served = send_raw(server->port(), get_request(server->port(), "/page/app.js"));
    EXPECT_EQ(served.body, "// the page");
}

class limited_test : public transport_test {
  protected:
    limited_test() {
        limits.max_connections_per_client = 3;
        limits.max_connections = 8;
    }
    raw_reply page_from(const std::string& from) {
        return send_raw(server->port(), get_request(server->port(), "/page/app.js"), 5.0, from);
    }
};

// One address holds at most 3 connections here and all of them 8: the next is told which
// limit it met; others are served meanwhile, and a closed connection (an event stream a
// page ends) is given back at once.
TEST_F(limited_test, ConnectionsPastALimitAreAnswered503NamingIt) {
    write_served_state(1);
    std::vector<int> held;
    for (int i = 0; i < 2; ++i) held.push_back(connect_from("127.0.0.5", server->port()));
    const int stream = connect_from("127.0.0.5", server->port());
    send_text(stream, "GET /api/events" + token_query() + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    ASSERT_NE(read_until_closed(stream, 0.5).find("event: view"), std::string::npos);

    const raw_reply over = page_from("127.0.0.5");
    EXPECT_EQ(over.status, 503);
    EXPECT_EQ(error_of(over), "too many connections from 127.0.0.5: it holds 3, the most one address may hold");
    EXPECT_EQ(page_from("127.0.0.6").status, 200);

    ::close(stream);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(page_from("127.0.0.5").status, 200) << "the closed stream still counts";

    for (int i = 0; i < 6; ++i) held.push_back(connect_from("127.0.0." + std::to_string(10 + i), server->port()));
    const raw_reply full = page_from("127.0.0.20");
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(error_of(full), "raykite-web holds 8 connections, as many as it serves at once; try again shortly");
    for (int fd : held) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(page_from("127.0.0.20").status, 200);
}

class slow_reader_test : public transport_test {
  protected:
    slow_reader_test() {
        limits.write_timeout_s = 1.0;
        limits.max_connections_per_client = 1;
    }
};

// A client that asks for a large file and never reads it holds its connection only until
// the answer's write deadline: then the connection is closed and its place given back.
TEST_F(slow_reader_test, AnAnswerNotTakenIsCutAtItsWriteDeadline) {
    std::ofstream(page + "/big.js") << std::string(8 << 20, 'x');
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    send_text(fd, get_request(server->port(), "/page/big.js"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(send_raw(server->port(), get_request(server->port(), "/page/app.js")).status, 503)
        << "the reader's connection is not counted";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(send_raw(server->port(), get_request(server->port(), "/page/app.js")).body, "// the page");
    const std::string taken = read_until_closed(fd, 10.0);
    ::close(fd);
    EXPECT_LT(taken.size(), std::size_t{8} << 20) << "the whole answer was sent";
}

class one_worker_test : public transport_test {
  protected:
    one_worker_test() { limits.workers = 1; limits.waiting_answers = 0; }
};

// While the one worker waits for raykite to take a command, another request that needs a
// worker is told so at once, and the live view, answered without one, is still served.
TEST_F(one_worker_test, ABusyPoolIsAnswered503WhileTheLiveViewIsServed) {
    write_served_state(3);
    replace_file(exchange + "/change", "yes\n");  // a command raykite has not taken
    auto blocked = std::async(std::launch::async, [&] {
        return send_raw(server->port(), post_command(R"({"name":"vtop","value":"3500"})"), 10.0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const raw_reply busy = send_raw(server->port(), get_request(server->port(), "/page/app.js"), 5.0);
    const raw_reply live =
        send_raw(server->port(), get_request(server->port(), "/api/view" + token_query()), 5.0);
    EXPECT_EQ(blocked.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the worker was free again before the others were answered";
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(error_of(busy),
              "raykite-web is busy: its 1 workers are answering and 0 more requests wait for them; try again shortly");
    EXPECT_EQ(live.status, 200);
    EXPECT_EQ(json::parse(live.body)["state"]["sequence"], 3);
    const raw_reply posted = blocked.get();
    EXPECT_EQ(posted.status, 503);
    EXPECT_NE(error_of(posted).find("no raykite took the previous command"), std::string::npos)
        << posted.body;
    EXPECT_EQ(send_raw(server->port(), get_request(server->port(), "/page/app.js")).status, 200);
}

// stop() ends every open event stream with its last chunk, and run() returns.
TEST_F(transport_test, StopEndsOpenEventStreams) {
    write_served_state(1);
    std::vector<int> streams;
    for (int i = 0; i < 5; ++i) {
        const int fd = connect_from("127.0.0.1", server->port());
        send_text(fd, "GET /api/events" + token_query() + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
        ASSERT_NE(read_until_closed(fd, 0.5).find("event: view"), std::string::npos);
        streams.push_back(fd);
    }
    const auto start = clock_type::now();
    server->stop();
    serving.join();
    EXPECT_LT(seconds_since(start), 5.0);
    for (int fd : streams) {
        EXPECT_TRUE(read_until_closed(fd, 3.0).ends_with("0\r\n\r\n"));
        ::close(fd);
    }
    // TearDown stops it again: a second stop() does nothing.
    serving = std::thread([] {});
}

}  // namespace
}  // namespace raykite::testing
