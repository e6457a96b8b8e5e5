// The live state under load: while raykite carries out 500 commands, a reader parsing
// state.json as fast as it can never meets half a file and never sees the sequence go back.
// raykite polls every 250 ms and has no shorter interval, so this takes two minutes or so;
// it is a test program of its own so that it runs beside the others.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/raykite_error.h"
#include "state/live_state.h"
#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

struct reader_tally {
    std::atomic<long> reads{0};
    std::atomic<long> unreadable{0};
    std::atomic<long> went_back{0};
    std::string first_fault;  // written by the reader only, read after it has ended
};

void read_until(const std::string& exchange, const std::atomic<bool>& stop, reader_tally& tally) {
    long last_sequence = 0;
    while (!stop.load()) {
        try {
            const std::optional<live_state> state = read_live_state(exchange);
            if (!state) continue;
            ++tally.reads;
            if (state->sequence < last_sequence) {
                ++tally.went_back;
                if (tally.first_fault.empty()) {
                    tally.first_fault =
                        std::to_string(last_sequence) + " then " + std::to_string(state->sequence);
                }
            }
            last_sequence = state->sequence;
        } catch (const raykite_error& error) {
            ++tally.unreadable;
            if (tally.first_fault.empty()) tally.first_fault = error.what();
        }
    }
}

class ctl_state_stress : public project_fixture {};

TEST_F(ctl_state_stress, AReaderNeverSeesHalfAFileNorTheSequenceGoBack) {
    constexpr int commands = 500;
    const auto raykite = start_raykite();
    std::atomic<bool> stop{false};
    reader_tally tally;
    std::thread reader(read_until, exchange, std::cref(stop), std::ref(tally));

    int failed = 0;
    for (int i = 0; i < commands && failed < 3; ++i) {
        const std::string value = std::to_string(2000 + i);
        const program_result r = ctl({"--timeout", "60", "vtop", value});
        if (r.status != 0 || r.out.find(" L 982  new Vtop is " + value + ".\n") != 0) {
            ++failed;
            ADD_FAILURE() << "command " << i << ": status " << r.status << ", " << r.out << r.err;
        }
    }
    const std::optional<live_state> before_quit = read_live_state(exchange);
    EXPECT_EQ(ctl({"--timeout", "60", "quit"}).status, 0);
    int status = -1;
    EXPECT_TRUE(raykite->wait_for_exit(120, status));
    stop = true;
    reader.join();

    EXPECT_EQ(tally.unreadable.load(), 0) << tally.first_fault;
    EXPECT_EQ(tally.went_back.load(), 0) << tally.first_fault;
    EXPECT_GT(tally.reads.load(), commands) << "the reader kept reading throughout";
    ASSERT_TRUE(before_quit);
    EXPECT_EQ(before_quit->sequence, 1 + commands);
    EXPECT_EQ(before_quit->model.vt[1], static_cast<float>(2000 + commands - 1) * 0.001f);
}

}  // namespace
}  // namespace raykite::testing
