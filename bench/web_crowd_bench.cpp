// How raykite-web answers a real client while a crowd holds it: slow senders of headers
// (one header line every 2 s, never the end) and open pages reading their event streams,
// from many loopback addresses. raykite-web runs as a user starts it, with its raykite, in
// a scratch copy of examples/basic. The client asks for /api/view every 50 ms for 12 s (a
// new connection each time, given 3 s); the counters: the median and 99th percentile of
// the answered requests in ms, how many went unanswered or wrong, and how many of the
// crowd's streams had their first view within 10 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "tests/web/support/crowd.h"
#include "tests/web/support/raw_http.h"
#include "tests/web/support/running_web.h"

namespace {

using namespace raykite::testing;
using clock_type = std::chrono::steady_clock;

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void view_under_crowd(benchmark::State& state) {
    const int slow = static_cast<int>(state.range(0));
    const int streams = static_cast<int>(state.range(1));
    running_web web;
    if (!web.ok()) {
        state.SkipWithError("raykite-web did not start");
        return;
    }
    const std::string request = get_request(web.port, "/api/view?token=" + web.token);
    for (int i = 0; i < 200 && send_raw(web.port, request, 3.0).status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<double> answered_ms;
    int unanswered = 0;
    int served = 0;
    for (auto _ : state) {
        crowd people({web.port, web.host, web.token, slow, 2.0, streams, 50});
        people.wait_for([&](const crowd_tally& t) { return t.streams_viewing >= streams; }, 10.0);
        served = people.tally().streams_viewing;
        const auto until = clock_type::now() + std::chrono::seconds(12);
        while (clock_type::now() < until) {
            const auto start = clock_type::now();
            const raw_reply reply = send_raw(web.port, request, 3.0);
            const double ms =
                std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
            const auto view = nlohmann::json::parse(reply.body, nullptr, false);
            if (reply.status == 200 && view.is_object() && view.contains("state")) {
                answered_ms.push_back(ms);
            } else {
                ++unanswered;
            }
            std::this_thread::sleep_until(start + std::chrono::milliseconds(50));
        }
    }
    std::string why;
    web.stop(why);
    state.counters["median_ms"] = quantile(answered_ms, 0.5);
    state.counters["p99_ms"] = quantile(answered_ms, 0.99);
    state.counters["answered"] = static_cast<double>(answered_ms.size());
    state.counters["unanswered"] = unanswered;
    state.counters["streams_served"] = served;
}

BENCHMARK(view_under_crowd)
    ->ArgNames({"slow", "streams"})
    ->Args({0, 0})
    ->Args({40, 0})
    ->Args({0, 31})
    ->Args({0, 32})
    ->Args({0, 300})
    ->Args({200, 300})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
