// A FIFO put in the place of raykite's state while raykite-web runs: its watcher skips it
// instead of waiting in open() for a writer that never comes, so raykite-web still ends
// cleanly, with its raykite, when it is asked to (SIGTERM).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/web/support/running_web.h"

namespace raykite::testing {
namespace {

TEST(WebStateFifo, AFifoInTheStatesPlaceNeitherBlocksTheWatcherNorTheEnd) {
    running_web web;
    ASSERT_TRUE(web.ok()) << web.problem();
    const std::string state = web.project + "/.raykite/state.json";
    const std::string fifo = web.project + "/.raykite/state.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::rename(fifo, state);
    // The watcher looks at least every 100 ms: it has met the FIFO by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::string why;
    EXPECT_TRUE(web.stop(why)) << why;
}

}  // namespace
}  // namespace raykite::testing
