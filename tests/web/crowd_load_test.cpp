// raykite-web under a crowd, on the loopback interface: 200 connections that send their
// headers a line every 2 s and never finish, and 300 open pages on their event streams,
// from many addresses. Meanwhile a real client's requests are each answered, correctly; a
// command it posts is posted, and the state that follows reaches every page; the slow
// connections are cut at their deadline (and come back). Once the crowd leaves, every
// connection is given back, and the server stops.
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "core/file_output.h"
#include "tests/web/support/crowd.h"
#include "tests/web/support/web_fixture.h"

namespace raykite::testing {
namespace {

using clock_type = std::chrono::steady_clock;
using nlohmann::json;

constexpr int slow_connections = 200;
constexpr int open_pages = 300;
// Both ends of every connection are in this process, and the server keeps files spare.
constexpr rlim_t files_needed = 2 * (slow_connections + open_pages) + 400;

int open_files() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) ++count;
        ::closedir(dir);
    }
    return count;
}

// The soft limit on open files raised to what the test needs; empty, or why it cannot be.
std::string raise_open_file_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return "getrlimit failed";
    if (limit.rlim_cur >= files_needed) return "";
    if (limit.rlim_max < files_needed) {
        return "the test needs " + std::to_string(files_needed) + " open files; the hard limit is " +
               std::to_string(limit.rlim_max);
    }
    limit.rlim_cur = files_needed;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? "" : "setrlimit failed";
}

class crowd_load_test : public web_fixture {
  protected:
    // Before the server is made: it sizes its connection limit by the open files allowed.
    crowd_load_test() : file_limit_problem(raise_open_file_limit()) {}
    void SetUp() override {
        if (!file_limit_problem.empty()) GTEST_SKIP() << file_limit_problem;
        web_fixture::SetUp();
    }
    void TearDown() override {
        if (server) web_fixture::TearDown();
    }
    std::string file_limit_problem;
};

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

TEST_F(crowd_load_test, ARealClientIsAnsweredWhileACrowdHoldsTheServer) {
    write_state(running_state(1));
    const int port = server->port();
    const std::string token_header = "X-Raykite-Token: " + token() + "\r\n";
    for (int i = 0; i < 250 && send_raw(port, get_request(port, "/api/view", token_header)).status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int files_before = open_files();
    std::vector<double> answered_ms;
    {
        crowd people({port, host(), token(), slow_connections, 2.0, open_pages, 50});
        ASSERT_TRUE(people.wait_for(
            [](const crowd_tally& t) {
                return t.streams_viewing == open_pages && t.slow_open == slow_connections;
            },
            20.0))
            << people.tally().streams_viewing << " pages have their view, "
            << people.tally().slow_open << " slow connections open";

        // The real client: the live view, the command table and a page file, a new
        // connection each, for as long as it takes the slow ones to meet their deadline.
        using check = std::function<bool(const std::string&)>;
        const std::vector<std::pair<std::string, check>> asked{
            {"/api/view",
             [](const std::string& b) {
                 const json view = json::parse(b, nullptr, false);
                 return view.is_object() && view["state"]["sequence"] == 1;
             }},
            {"/api/commands", [](const std::string& b) { return b.find("\"vtop\"") != std::string::npos; }},
            {"/page/app.js", [](const std::string& b) { return b == "// the page"; }}};
        const auto until = clock_type::now() + std::chrono::seconds(12);
        for (int i = 0; clock_type::now() < until; ++i) {
            const auto& [path, correct] = asked[static_cast<std::size_t>(i) % asked.size()];
            const auto start = clock_type::now();
            const raw_reply reply = send_raw(port, get_request(port, path, token_header), 5.0);
            answered_ms.push_back(
                std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
            ASSERT_EQ(reply.status, 200) << path << " at request " << i;
            ASSERT_TRUE(correct(reply.body)) << path << ": " << reply.body;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(20));
        }

        // A command posted meanwhile, and raykite's next state on every page.
        const std::string body = R"({"name":"vtop","value":"3500"})";
        const raw_reply posted = send_raw(
            port, "POST /api/command HTTP/1.1\r\nHost: " + host() + "\r\n" + token_header +
                      "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body);
        ASSERT_EQ(posted.status, 200) << posted.body;
        EXPECT_EQ(exchange_line("Vtop"), "3500.0");
        replace_file(exchange + "/change", "no\n");
        write_state(running_state(2));
        EXPECT_TRUE(people.wait_for([](const crowd_tally& t) { return t.oldest_view == 2; }, 10.0))
            << "the oldest view on a page is " << people.tally().oldest_view;

        const crowd_tally tally = people.tally();
        EXPECT_EQ(tally.refused, 0);
        EXPECT_EQ(tally.streams_open, open_pages);
        EXPECT_GE(tally.slow_cut, slow_connections) << "the slow connections outlived their deadline";
        EXPECT_EQ(tally.slow_cut_with_408, tally.slow_cut);
        EXPECT_LT(tally.slow_longest_s, 12.0);
    }
    std::cout << "real client: " << answered_ms.size() << " requests answered, median "
              << quantile(answered_ms, 0.5) << " ms, 99th percentile " << quantile(answered_ms, 0.99)
              << " ms\n";

    // The crowd has gone: the server gives back every connection, then stops.
    int files_now = open_files();
    for (int i = 0; i < 100 && files_now > files_before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        files_now = open_files();
    }
    EXPECT_LE(files_now, files_before);
    server->stop();
    serving.join();
    server.reset();
}

}  // namespace
}  // namespace raykite::testing
