// The analysis's pick table: offsets, times, uncertainties and phase codes.
#include "picks/pick_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "project/raykite_error.h"
#include "tests/picks/support/test_files.h"

namespace raykite {
namespace {

TEST(PickTable, ReadsColumnsAndSkipsWhatTheProgramSkips) {
    const std::string text =
        "# offset time uncertainty code\n"
        "   0.129   0.043  0.025 1\n"
        "\n"
        "x (km)  t (s)\n"
        "16.269,2.934, 0.035, 3\n"
        "  2.5  1.25\n"
        "  3.0  1.5  first arrival, from the shot log\n"
        "  4.0  1.75 0.01 / 7 after a slash\n"
        "  5.0  2.0  2.5D-2  +5\n"
        // As for the program's reader, only the first 40 columns hold the pick.
        "                                      1.0 2.0\n";
    // The last argument is the uncertainty for picks that give none of their own; picks without a
    // code get 0.
    const pick_table table = parse_pick_table(text, "shot.txt", 0.05);
    EXPECT_EQ(table.file, "shot.txt");
    struct expected_pick {
        double x, t, unc;
        int code;
    };
    // Six of the ten lines are picks. The word "first" after two numbers starts a comment, so that
    // pick keeps the default 0.05. The slash ends the data before the 7, so the code there is 0,
    // and 2.5D-2 reads as 0.025.
    const expected_pick expected[] = {{0.129, 0.043, 0.025, 1}, {16.269, 2.934, 0.035, 3},
                                      {2.5, 1.25, 0.05, 0},     {3.0, 1.5, 0.05, 0},
                                      {4.0, 1.75, 0.01, 0},     {5.0, 2.0, 0.025, 5}};
    ASSERT_EQ(table.picks.size(), std::size(expected));
    for (std::size_t k = 0; k < table.picks.size(); ++k) {
        EXPECT_DOUBLE_EQ(table.picks[k].x_km, expected[k].x) << k;
        EXPECT_DOUBLE_EQ(table.picks[k].t_s, expected[k].t) << k;
        EXPECT_DOUBLE_EQ(table.picks[k].uncertainty_s, expected[k].unc) << k;
        EXPECT_EQ(table.picks[k].code, expected[k].code) << k;
    }
}

TEST(PickTable, RefusesBadUncertaintiesAndCodesNamingFileAndLine) {
    struct refusal {
        const char* text;
        const char* message;
    };
    // Blank lines count in the line number, as the second case shows. A third word such as ".x" is
    // refused, whereas "first" in the test above passes as a comment.
    const refusal cases[] = {
        {"1 2 0.01 1\n2 3 0 1\n", "picks.txt:2: the uncertainty \"0\" must be a number above 0 s"},
        {"\n1 2 -0.01\n", "picks.txt:2: the uncertainty \"-0.01\" must be a number above 0 s"},
        {"1 2 .x\n", "picks.txt:1: the uncertainty \".x\" must be a number above 0 s"},
        {"1 2 0.01 1.5\n", "picks.txt:1: the phase code \"1.5\" must be an integer"},
    };
    for (const refusal& c : cases) {
        try {
            parse_pick_table(c.text, "picks.txt", 0.05);
            // Does not end the test, so the remaining cases still run.
            ADD_FAILURE() << c.text;
        } catch (const raykite_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // A file that cannot be opened must raise the same error type as one with bad contents.
    EXPECT_THROW(read_pick_table("/nonexistent/picks.txt", 0.05), raykite_error);
}

TEST(PickTable, ReadsTheCrustalShotPicks) {
    const std::filesystem::path file = testing_support::shared_data() / "crustal_shot_picks.txt";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not there";
    const pick_table table = read_pick_table(file.string(), 0.05);
    ASSERT_EQ(table.picks.size(), 323u);
    std::set<int> codes;
    for (const table_pick& pick : table.picks) codes.insert(pick.code);
    // Code 4 does not occur in this file, so the codes are compared as a set and not as a range.
    EXPECT_EQ(codes, (std::set<int>{1, 2, 3, 5}));
    EXPECT_DOUBLE_EQ(table.picks.front().x_km, 0.129);
    // This is the file's own value; the default passed in above is 0.05.
    EXPECT_DOUBLE_EQ(table.picks.front().uncertainty_s, 0.025);
}

}  // namespace
}  // namespace raykite
