/*
 * Checks how X-T picks are read, first one line at a time through read_pick_line, then whole files
 * through load_picks. The whole-file tests share a fixture that puts a string in place of
 * std::cin, captures standard output, and keeps the arrays, the count and the captured text for
 * the assertions that follow. Arrays and count start from sentinel values, so a test can tell what
 * was written from what was left alone. Tests that need a short file name change the working
 * directory around the call.
 */
#include "picks/load_picks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "core/raykite_error.h"
#include "core/text_field.h"
#include "picks/free_form.h"
#include "tests/common/test_files.h"

namespace raykite {
namespace {

using namespace raykite::testing_support;

// No input here holds this value, so finding it after a call shows that the element or argument
// was not written.
constexpr float untouched = -999.0f;

// x and t count only where pick is true; for a refused line the loop expects untouched instead.
struct line_case {
    const char* line;
    bool pick;
    float x;
    float t;
};

TEST(ReadPickLine, TakesTheFirstTwoFreeFormNumbersOfTheFirstFortyColumns) {
    const std::string forty_blanks(40, ' ');
    const std::string thirty_six_blanks(36, ' ');
    // A slash ends the data, so "1.5 2/" still gives two numbers but "1.5/2" only one. Two commas
    // in a row leave the second value empty, and a number with letters stuck to it, such as 0.25x,
    // is no number; both refuse the line. D works as an exponent letter, so 2D-1 is 0.2, while
    // 1e99 is too large for a float.
    const std::vector<line_case> cases = {
        {"1.5 0.25", true, 1.5f, 0.25f},
        {"2.0,0.5", true, 2.0f, 0.5f},
        {"3 1", true, 3.0f, 1.0f},
        {"   3 1.5 0.75", true, 3.0f, 1.5f},
        {"1.5 , 2", true, 1.5f, 2.0f},
        {"1.5 ,2 words after", true, 1.5f, 2.0f},
        {"1e1 2D-1", true, 10.0f, 0.2f},
        {"-.5 +5.", true, -0.5f, 5.0f},
        {"1.5\t0.25\r", true, 1.5f, 0.25f},
        {"1.5 2 / 7", true, 1.5f, 2.0f},
        {"1.5 2/", true, 1.5f, 2.0f},
        {"1.5,2,3", true, 1.5f, 2.0f},
        {"abc 1 2", false, 0, 0},
        {"X(km) T(s)", false, 0, 0},
        {"1.5", false, 0, 0},
        {"1.5,", false, 0, 0},
        {"1.5 / 2", false, 0, 0},
        {"1.5/2", false, 0, 0},
        {"1.5,,2", false, 0, 0},
        {", 1.5 2", false, 0, 0},
        {"1.5 0.25x", false, 0, 0},
        {"1.5e 2", false, 0, 0},
        {"1.5 .", false, 0, 0},
        {"1e99 2", false, 0, 0},
        {"", false, 0, 0},
        {"      ", false, 0, 0},
    };
    for (const auto& c : cases) {
        // Set afresh for each line, so that values from the line before cannot pass for a result
        // of this one.
        float x = untouched, t = untouched;
        EXPECT_EQ(read_pick_line(c.line, x, t), c.pick) << '"' << c.line << '"';
        // A refused line must leave both arguments alone, even where its first number could be
        // read, as in "1.5 / 2".
        EXPECT_EQ(x, c.pick ? c.x : untouched) << '"' << c.line << '"';
        EXPECT_EQ(t, c.pick ? c.t : untouched) << '"' << c.line << '"';
    }
    // Column 40 is the last that counts.
    float x = untouched, t = untouched;
    EXPECT_FALSE(read_pick_line(forty_blanks + "1 2", x, t));
    // The 1 stands in column 37 and the digits 2 and 3 in columns 39 and 40; 456 lies beyond, so t
    // is 23 and not 23456.
    ASSERT_TRUE(read_pick_line(thirty_six_blanks + "1 23456", x, t));
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(t, 23.0f);
}

// Runs load_picks with `typed` as the standard input and the standard output captured.
class LoadPicks : public ::testing::Test {
  protected:
    // The members start as zeros, which could pass for picks, so the sentinel goes in before each
    // test.
    void SetUp() override {
        xpick.fill(untouched);
        tpick.fill(untouched);
    }

    // pick_file goes in and out: when load_picks has to ask for a name, the one typed replaces it.
    // A capacity below max_picks makes the arrays look smaller to load_picks than they are.
    std::string run(std::string& pick_file, const std::string& typed, int echo = 1,
                    std::size_t capacity = max_picks) {
        std::istringstream input(typed);
        // Setting a buffer also clears the stream's state, so an end of input reached in one run
        // does not carry over to the next. The old buffer must come back before `input` goes out
        // of scope, or std::cin would point at a destroyed one.
        std::streambuf* const keyboard = std::cin.rdbuf(input.rdbuf());
        ::testing::internal::CaptureStdout();
        try {
            load_picks(std::span(xpick).first(capacity), std::span(tpick).first(capacity), npick,
                       pick_file, 21, echo);
        } catch (...) {
            // The same clean-up as on the normal path, done before the exception goes on, so that
            // a test which catches it can still check what was printed.
            output = ::testing::internal::GetCapturedStdout();
            std::cin.rdbuf(keyboard);
            throw;
        }
        output = ::testing::internal::GetCapturedStdout();
        std::cin.rdbuf(keyboard);
        return output;
    }

    std::string file_named(const std::string& path) { return text_field(path, name_width); }

    scratch_directory dir;
    // One element more than the program's capacity, so that a pick written past the end shows up
    // in the last element.
    std::array<float, max_picks + 1> xpick{};
    std::array<float, max_picks + 1> tpick{};
    // No file gives a count of -1, so finding it later means that load_picks never set the count.
    int npick = -1;
    std::string output;
};

TEST_F(LoadPicks, SkipsEveryLineWithoutTwoNumbersWhereverItStands) {
    const std::string path = dir.file("p.txt");
    write_text(path,
               "Picks of shot 12\n"
               "  X (km)   T (s)\n"
               "1.5 0.25\n"
               "\n"
               "a comment between the data\n"
               "2.0,0.5\n"
               "3 1\n"
               "end of picks\n");
    std::string pick_file = file_named(path);
    run(pick_file, "", 0);
    ASSERT_EQ(npick, 3);
    EXPECT_EQ(xpick[0], 1.5f);
    EXPECT_EQ(tpick[0], 0.25f);
    EXPECT_EQ(xpick[1], 2.0f);
    EXPECT_EQ(tpick[1], 0.5f);
    EXPECT_EQ(xpick[2], 3.0f);
    EXPECT_EQ(tpick[2], 1.0f);
    EXPECT_EQ(xpick[3], untouched);
    // With echo 0 the picks are not listed, and a file read without a notice prints just an empty
    // line.
    EXPECT_EQ(output, "\n");
}

TEST_F(LoadPicks, ListsOnePickInItsFixedColumns) {
    const std::string path = dir.file("one.txt");
    write_text(path, "0.5 0.25\n");
    std::string pick_file = file_named(path);
    run(pick_file, "");
    // The default echo of 1 gives the listing. The pick's number takes 5 columns and each value
    // 15, with 6 decimals.
    EXPECT_EQ(output,
              "\n"
              " ** Digitized traveltime data ** \n"
              "  \n"
              "             X(km)          T(sec)\n"
              "  \n"
              "    1       0.500000       0.250000\n"
              "  \n");
}

TEST_F(LoadPicks, FileWithoutDataGivesTheNoticeAndLeavesTheArrays) {
    // An empty file, one of titles and blank lines, and one whose only line has a single number
    // all count as having no data.
    for (const char* text : {"", "title only\n\n   \nX T\n", "1.5\n"}) {
        const std::string path = dir.file("empty.txt");
        write_text(path, text);
        std::string pick_file = file_named(path);
        run(pick_file, "");
        EXPECT_EQ(npick, 0) << '"' << text << '"';
        EXPECT_EQ(xpick[0], untouched);
        EXPECT_EQ(output, "\n ** There is no line containing data in this file **\n");
    }
}

TEST_F(LoadPicks, KeepsThePicksTheArraysHoldAndSaysTheRestWereIgnored) {
    const std::string path = dir.file("many.txt");
    write_text(path, "1 10\n2 20\n3 30\n4 40\n5 50\n");
    std::string pick_file = file_named(path);
    // Only three elements are offered although the arrays go on behind them, so a fourth pick
    // stored by mistake would be seen in xpick[3].
    run(pick_file, "", 0, 3);
    ASSERT_EQ(npick, 3);
    EXPECT_EQ(xpick[2], 3.0f);
    EXPECT_EQ(tpick[2], 30.0f);
    EXPECT_EQ(xpick[3], untouched);
    EXPECT_EQ(output, "\n load_picks, more than 3 picks in " + path + ": the rest were ignored\n");

    // The program's own capacity.
    std::string lines;
    // One line more than fits. Each x is its own line number, so the last pick kept must have x
    // equal to max_picks.
    for (int k = 1; k <= max_picks + 1; ++k) lines += std::to_string(k) + " 1\n";
    write_text(path, lines);
    run(pick_file, "", 0, max_picks);
    EXPECT_EQ(npick, max_picks);
    EXPECT_EQ(xpick[max_picks - 1], static_cast<float>(max_picks));
    EXPECT_EQ(xpick[max_picks], untouched);
    EXPECT_NE(output.find("more than 2000 picks"), std::string::npos);
}

TEST_F(LoadPicks, AsksUntilAReadableFileIsNamed) {
    const std::string good = dir.file("good.txt");
    write_text(good, "0.5 0.25\n");
    std::filesystem::create_directory(dir.file("folder"));
    std::string pick_file = text_field("???", name_width);
    const std::string typed =
        dir.file("missing.txt") + "\n" + dir.file("folder") + "\n" + good + "\n";
    run(pick_file, typed, 0);
    EXPECT_EQ(output,
              " There is no trace defined\n"
              " Input File Name ?? \n"
              " There is no trace defined\n"
              " Input File Name ?? \n"
              " load_picks, cannot read " +
                  dir.file("folder") +
                  ": Is a directory\n"
                  " Input File Name ?? \n"
                  "\n");
    EXPECT_EQ(npick, 1);
    EXPECT_EQ(pick_file, file_named(good));
}

TEST_F(LoadPicks, CutsATypedNameToFortyCharacters) {
    const std::string forty(40, 'p');
    write_text(dir.file(forty), "1 2\n");
    const auto previous = std::filesystem::current_path();
    // Named from inside its folder, the file's name is exactly 40 characters long, so what is left
    // after the cut names a file that exists.
    std::filesystem::current_path(dir.path());
    std::string pick_file = text_field("???", name_width);
    run(pick_file, forty + "-and-more\n", 0);
    // The working directory belongs to the whole process, so it is put back before the assertions.
    std::filesystem::current_path(previous);
    EXPECT_EQ(npick, 1);
    EXPECT_EQ(pick_file, forty);
    // The cut is said, naming what is used.
    EXPECT_EQ(output,
              " There is no trace defined\n Input File Name ?? \n load_picks, a file "
              "name holds at most 40 "
              "characters: the name typed is cut to " +
                  forty + "\n\n");
}

// Text past column 40 is not read, and the reader says so once per file, naming the first
// line where that changed what was read; blanks past column 40, and words the reader would
// ignore anyway (the end of a comment, text after the two numbers), are not worth a notice.
TEST_F(LoadPicks, SaysWhenALineHoldsTextPastColumnForty) {
    const std::string path = dir.file("wide.txt");
    write_text(path, "0.5 0.25" + std::string(40, ' ') + "\r\n" +   // blanks only: no notice
                         "1.5" + std::string(36, ' ') + "2.25\n" +  // read as t = 2
                         "3 1  comment that runs on past the fortieth column\n" +
                         "# a title line that runs on past the fortieth column\n" +
                         std::string(39, ' ') + "4 2\n");  // becomes a pick when read whole
    std::string pick_file = file_named(path);
    run(pick_file, "", 0);
    ASSERT_EQ(npick, 3);
    EXPECT_EQ(tpick[1], 2.0f);
    EXPECT_EQ(output, "\n load_picks, " + path +
                          ": text past column 40 is not read, which changes what is read on 2 "
                          "lines from line 2\n");
}

TEST_F(LoadPicks, EndOfInputWhileANameIsAwaitedStops) {
    std::string pick_file = file_named(dir.file("missing.txt"));
    try {
        // The missing file leads to a prompt, the typed name is missing as well, and the second
        // prompt finds no more input.
        run(pick_file, dir.file("also-missing.txt") + "\n");
        FAIL() << "load_picks returned at the end of the input";
    } catch (const raykite_error& e) {
        EXPECT_NE(std::string(e.what()).find("standard input ended"), std::string::npos);
    }
    // The scratch directory makes the typed name longer than a name field: the cut is said.
    const std::string typed = dir.file("also-missing.txt");
    // Whether the typed name is cut depends on how long the scratch directory's path is, so the
    // expected text is worked out from the length.
    const std::string cut_notice =
        typed.size() > name_width ? " load_picks, a file name holds at most 40 characters: the "
                                    "name typed is cut to " +
                                        typed.substr(0, name_width) + "\n"
                                  : "";
    EXPECT_EQ(output, " There is no trace defined\n Input File Name ?? \n" + cut_notice +
                          " There is no trace defined\n Input File Name ?? \n");
    EXPECT_EQ(npick, -1);
}

TEST_F(LoadPicks, ReadsTheRecordedCrustalShotPicks) {
    const auto path = testing_support::shared_data() / "crustal_shot_picks.txt";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "shared data not found at " << path << "; the real picks are not tested";
    }
    // The file lies beyond 40 characters of path, so it is named relative to its folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(path.parent_path());
    std::string pick_file = text_field("crustal_shot_picks.txt", name_width);
    run(pick_file, "", 0);
    std::filesystem::current_path(previous);
    // The pick table's test expects the same count from this file, so the two readers must agree
    // on which lines are picks.
    ASSERT_EQ(npick, 323);
    // First, fifth and last lines of the file.
    EXPECT_EQ(xpick[0], 0.129f);
    EXPECT_EQ(tpick[0], 0.043f);
    EXPECT_EQ(xpick[4], 40.097f);
    EXPECT_EQ(tpick[4], 6.886f);
    EXPECT_EQ(xpick[322], 198.740f);
    EXPECT_EQ(tpick[322], 32.205f);
}

}  // namespace
}  // namespace raykite
