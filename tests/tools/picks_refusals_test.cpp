// raykite-picks refuses, with one line and status 1 and no file written, the tables whose
// picks it cannot write as a picks file its readers take: uncertainties of 0 or below, a
// shots table's terminator read as a pick, an empty input, a shots table cut before its
// terminator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/exchange_scratch.h"
#include "tests/common/programs.h"

namespace raykite::testing {
namespace {

TEST(PicksRefusals, WhatAPicksFileCannotHoldIsRefusedAndNothingIsWritten) {
    struct row {
        const char* name;
        std::string input;
        std::vector<std::string> options;
        std::string said;
    };
    const std::vector<row> rows = {
        {"uncertainty -1 in a shots table", "10 1 0 0\n12 1 -1 1\n0 0 0 -1\n", {},
         "input:2: the uncertainty -1 s is not above 0 s"},
        {"uncertainty 0 in a shots table", "10 1 0 0\n12 1 0 1\n0 0 0 -1\n", {},
         "input:2: the uncertainty 0 s is not above 0 s"},
        {"uncertainty 0 in a plain table", "1.5 0.6 0 1\n2.5 0.9 0.01 1\n", {},
         "input:1: the uncertainty 0 s is not above 0 s"},
        {"uncertainty 0 in CSV", "offset_km,time_s,uncertainty_s\n1.5,0.6,0\n", {},
         "input:2: the uncertainty 0 s is not above 0 s"},
        {"a terminator in a table without shot lines", "1.5 0.6 0.01 1\n0 0 0 -1\n", {},
         "input:2: phase code -1 below 0 (the terminator"},
        {"empty input", "", {}, "input: no picks to write"},
        {"a shots table without its terminator", "10 1 0 0\n12 1 0.01 1\n", {},
         "input: ends without its terminator line \"0 0 0 -1\" (cut short?)"},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        write_file(scratch.file("input"), r.input);
        std::vector<std::string> args{"input", "-o", "out.picks"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        const program_result result =
            run_program(built_program("tools/raykite-picks"), args, {}, "", scratch.path());
        EXPECT_EQ(result.status, 1) << r.name << ": " << result.err;
        EXPECT_NE(result.err.find(r.said), std::string::npos) << r.name << ": " << result.err;
        EXPECT_FALSE(file_exists(scratch.file("out.picks"))) << r.name;
    }
}

}  // namespace
}  // namespace raykite::testing
