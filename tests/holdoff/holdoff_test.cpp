// Runs the real holdoff program and checks its two lines, its status and its pause.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/common/programs.h"

namespace {

// The status starts at -1 so that a result not yet filled in differs from success, which is 0.
struct run_result {
    std::string output;
    int status = -1;
    std::chrono::steady_clock::duration elapsed{};
};

// The clock runs from before the launch until run_program returns, so elapsed includes starting
// the program and can exceed the pause itself.
run_result run_holdoff(const std::vector<std::string>& arguments) {
    const auto start = std::chrono::steady_clock::now();
    const raykite::testing::program_result run =
        raykite::testing::run_program(RAYKITE_BINARY_DIR "/holdoff/holdoff", arguments);
    run_result result;
    result.elapsed = std::chrono::steady_clock::now() - start;
    result.output = run.out;
    result.status = run.status;
    return result;
}

TEST(Holdoff, TwoLinesHalfASecondApartWhateverTheArguments) {
    const std::string expected =
        " sleeping for          500  milliseconds.\n"
        " what a nice nap. Goodbye.\n";
    // Guards the expected text against a lost space: 41 characters before the first newline, 26
    // before the second, 69 in all.
    ASSERT_EQ(expected.find('\n'), 41u);
    ASSERT_EQ(expected.size(), 41u + 1 + 26 + 1);
    const std::vector<std::vector<std::string>> argument_lists = {
        {}, {"5"}, {"--help", "-x", "many words"}};
    for (const auto& arguments : argument_lists) {
        const run_result run = run_holdoff(arguments);
        EXPECT_EQ(run.output, expected) << arguments.size() << " arguments";
        EXPECT_EQ(run.status, 0);
        // Only a lower bound is checked, since a busy machine can stretch the run by any amount.
        EXPECT_GE(run.elapsed, std::chrono::milliseconds(500));
    }
}

}  // namespace
