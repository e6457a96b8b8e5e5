// Survey pick tables turned into one shot's picks as offsets.
#include "interchange/shot_picks.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/raykite_error.h"
#include "interchange/text_input.h"

namespace raykite {
namespace {

// Reads the table afresh on each call, so no test can change what another one sees.
// RAYKITE_TEST_DATA has to be defined by the build as the directory that holds the file.
std::string two_shots() {
    return read_text_file(std::string(RAYKITE_TEST_DATA) + "/two_shot_picks.txt");
}

TEST(ShotPicks, OneShotAsOffsetsForEitherSideOrBoth) {
    const std::vector<shot_block> blocks = read_shot_table(two_shots(), "t");
    // A block covers one side of one shot, so shot 1, with picks on both sides, takes two blocks
    // and shot 2, with picks on the right, takes one.
    ASSERT_EQ(blocks.size(), 3u);  // nothing after the terminating line is read
    struct side_case {
        pick_side side;
        std::vector<int> codes;
        const char* picks;
    };
    // An empty code list lets every code through, while {2, 3} drops the two picks of code 1, one
    // on each side. The texts are compared whole, so the order counts too: the left picks at 4 and
    // 8 km come before the right one at 2 km, which shows that the result is not sorted by offset.
    // Offsets carry no sign: with the shot at 10 km, a left offset of 4 means a pick at 6 km.
    const side_case cases[] = {
        {pick_side::both,
         {},
         "4 0.8 0.02 1\n8 1.4 0.04 2\n2 0.5 0.02 1\n5 1.1 0.03 2\n20 3.6 0.05 3\n"},
        {pick_side::right, {}, "2 0.5 0.02 1\n5 1.1 0.03 2\n20 3.6 0.05 3\n"},
        {pick_side::left, {}, "4 0.8 0.02 1\n8 1.4 0.04 2\n"},
        {pick_side::both, {2, 3}, "8 1.4 0.04 2\n5 1.1 0.03 2\n20 3.6 0.05 3\n"},
    };
    for (const side_case& entry : cases) {
        shot_choice choice;
        choice.number = 1;
        choice.side = entry.side;
        choice.codes = entry.codes;
        const chosen_picks chosen = choose_shot(blocks, choice, "t");
        EXPECT_EQ(chosen.xshot_km, 10.0);
        EXPECT_EQ(picks_file_text(chosen.picks), entry.picks);
        EXPECT_EQ(chosen.other_side, 0);
    }
}

// Here the shot is found by its position instead of its number, and the number comes back in the
// result. The second half leaves the choice open or asks for a shot the table does not have, which
// must give an error naming the shots it does have or the position asked for.
TEST(ShotPicks, ShotsChosenByNumberOrPositionAndTheStaticAdded) {
    const std::vector<shot_block> blocks = read_shot_table(two_shots(), "t");
    shot_choice choice;
    choice.xshot_km = 40.0;
    // The static is 0.172 s, so the 3.072 s expected below stands for a time of 2.9 s in the
    // table.
    choice.static_s = 0.86 / 5.0;
    const chosen_picks chosen = choose_shot(blocks, choice, "t");
    EXPECT_EQ(chosen.number, 2);
    EXPECT_EQ(picks_csv_text(chosen.picks),
              "offset_km,time_s,uncertainty_s,code\n15,3.072,0.05,1\n");
    EXPECT_EQ(shot_list_text(blocks), "shot xshot_km picks_left picks_right\n1 10 2 3\n2 40 0 1\n");
    // The first row spells out the tuple type because the braced rows after it give nothing to
    // deduce an element type from; they are converted to the type of the first.
    for (const auto& [number, position, message] :
         {std::tuple<std::optional<int>, std::optional<double>, const char*>{
              std::nullopt, std::nullopt, "t: holds 2 shots; choose one"},
          {3, std::nullopt, "t: holds shots 1 to 2, not 3"},
          {std::nullopt, 11.0, "t: holds no shot at 11 km"}}) {
        shot_choice wrong;
        wrong.number = number;
        wrong.xshot_km = position;
        try {
            // The result is dropped on purpose: the call has to throw. ADD_FAILURE records a
            // missing error and goes on, so the remaining rows are still tried.
            choose_shot(blocks, wrong, "t");
            ADD_FAILURE() << message;
        } catch (const raykite_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

// The one block looks to the right of 10 km, yet its second pick lies at 9.5 km. That pick is kept
// with the offset |9.5 - 10| = 0.5 and counted in other_side, so a caller can report it. The empty
// choice is enough because the table holds a single shot.
TEST(ShotPicks, PicksOnTheWrongSideOfTheirBlockAreCounted) {
    const auto blocks = read_shot_table("10 1 0 0\n12 1 0.1 1\n9.5 0.3 0.1 1\n0 0 0 -1\n", "t");
    const chosen_picks chosen = choose_shot(blocks, {}, "t");
    EXPECT_EQ(chosen.other_side, 1);
    EXPECT_EQ(picks_file_text(chosen.picks), "2 1 0.1 1\n0.5 0.3 0.1 1\n");
}

TEST(ShotPicks, APickWhoseOffsetOrTimeOverflowsIsRefusedNamingItsShot) {
    // Each number is finite by itself, so reading succeeds and the overflow shows up when a shot
    // is chosen. For shot 1 the distance from 1e308 to -1e308 is 2e308, beyond the largest double
    // of about 1.8e308; for shot 2 the time of 1e308 plus a static of 1e308 overflows in the same
    // way.
    const auto blocks =
        read_shot_table("1e308 -1 0 0\n-1e308 0.5 0.1 1\n2 1 0 0\n3 1e308 0.1 1\n0 0 0 -1\n", "t");
    shot_choice far_shot;
    far_shot.number = 1;
    shot_choice late_time;
    late_time.number = 2;
    late_time.static_s = 1e308;
    // The prefixes t:1 and t:3 are the lines of the two shots, not of the picks, and the message
    // quotes the position and time as they stand in the table, before offset and static are worked
    // out.
    for (const auto& [choice, message] :
         {std::pair{far_shot, "t:1: the shot's pick at -1e+308 km, 0.5 s has no finite offset"},
          std::pair{late_time, "t:3: the shot's pick at 3 km, 1e+308 s has no finite offset"}}) {
        try {
            choose_shot(blocks, choice, "t");
            ADD_FAILURE() << message;
        } catch (const raykite_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

TEST(ShotPicks, LayoutsAreToldApartByTheirFirstLine) {
    EXPECT_EQ(pick_layout_of(two_shots()), pick_layout::shots);
    // The empty line in front is passed over, and four columns alone do not make a shot table.
    EXPECT_EQ(pick_layout_of("\n 0.129 0.043 0.025 1\n"), pick_layout::plain);
    EXPECT_EQ(pick_layout_of("offset_km,time_s\n1,2\n"), pick_layout::csv);
}

TEST(ShotPicks, PlainAndCsvTablesKeepSideAndCodeAsAsked) {
    shot_choice choice;
    choice.side = pick_side::right;
    choice.codes = {1};
    // The sign of a plain offset gives the side, so -3 is a left pick. Asking for the right side
    // and code 1 drops it by its side and drops "2 0.5" for having no code, which leaves the pick
    // at 4 km. Columns may be parted by blanks or commas.
    const auto plain = read_plain_picks("-3 1 0.1 1\n2 0.5\n# a comment\n4, 0.9, 0.1, 1\n", "p");
    EXPECT_EQ(picks_file_text(choose_picks(plain, choice)), "4 0.9 0.1 1\n");
    choice.side = pick_side::both;
    choice.codes = {};
    // With both sides asked for, the pick at -3 is written as 3: the side is lost in the output.
    EXPECT_EQ(picks_file_text(choose_picks(plain, choice)), "3 1 0.1 1\n2 0.5\n4 0.9 0.1 1\n");
    // CSV columns are found by their header names, so their order in the input is free. The output
    // has its own fixed order and leaves out the uncertainty column when no pick has one.
    const auto csv = read_csv_picks("code,time_s,offset_km\n2,1.5,7\n", "c");
    EXPECT_EQ(picks_csv_text(csv), "offset_km,time_s,code\n7,1.5,2\n");
}

// A pick read without an uncertainty is written so that the readers take the file back, or
// refused in one line; never written with an uncertainty of 0 s, which every reader refuses.
TEST(ShotPicks, PicksWithoutUncertaintyAreWrittenAsTheReadersTakeThem) {
    struct written_case {
        std::string plain;      // read by read_plain_picks
        std::string file_text;  // picks_file_text, or "" when it refuses
        std::string csv_text;   // picks_csv_text, or "" when it refuses
    };
    // In the picks file each line decides for itself how many columns it has, so the third case
    // can mix two and four; a pick read with an uncertainty but no code gets code 0. A CSV table
    // has one header for all rows, so the same mix is refused.
    const written_case cases[] = {
        {"2 0.5\n3 0.7\n", "2 0.5\n3 0.7\n", "offset_km,time_s,code\n2,0.5,0\n3,0.7,0\n"},
        {"2 0.5 0.01 3\n", "2 0.5 0.01 3\n", "offset_km,time_s,uncertainty_s,code\n2,0.5,0.01,3\n"},
        {"2 0.5\n3 0.7 0.02\n", "2 0.5\n3 0.7 0.02 0\n", ""},
    };
    for (const written_case& c : cases) {
        const std::vector<survey_pick> picks = read_plain_picks(c.plain, "p");
        EXPECT_EQ(picks_file_text(picks), c.file_text) << c.plain;
        EXPECT_EQ(read_plain_picks(picks_file_text(picks), "w").size(), picks.size()) << c.plain;
        if (c.csv_text.empty()) {
            EXPECT_THROW(picks_csv_text(picks), raykite_error) << c.plain;
        } else {
            EXPECT_EQ(picks_csv_text(picks), c.csv_text) << c.plain;
            EXPECT_EQ(read_csv_picks(picks_csv_text(picks), "w").size(), picks.size()) << c.plain;
        }
    }
    // The columns of a picks file go by position, with the code fourth. A code without an
    // uncertainty would leave a gap in the third, so the writer refuses it and names the pick.
    try {
        picks_file_text(read_csv_picks("offset_km,time_s,code\n7,1.5,2\n", "c"));
        ADD_FAILURE() << "a code without an uncertainty was written as a picks file";
    } catch (const raykite_error& error) {
        EXPECT_NE(std::string(error.what()).find("the pick at 7 km, 1.5 s has phase code 2 but no "
                                                 "uncertainty"),
                  std::string::npos)
            << error.what();
    }
}

TEST(ShotPicks, MalformedTablesAreRefusedNamingTheLine) {
    // Lines are counted from 1. The fourth column decides what a line is: 0 makes it a shot line,
    // -1 in the closing line ends the table and a positive code makes it a pick. That is why -3
    // needs a message of its own, and why a pick in front of the first shot line has no block to
    // go to.
    const std::pair<std::string, std::string> cases[] = {
        {"10 1 0 0\n12 0.5 0.02\n", "s:2: not a line of four numbers"},
        {"12 0.5 0.02 1\n", "s:1: a pick before the first shot line"},
        {"10 2 0 0\n", "s:1: a shot line's direction must be 1 or -1"},
        {"10 1 0 0\n12 0.5 0.02 1.5\n", "s:2: the phase code must be a whole number"},
        {"10 1 0 0\n12 0.5 0.02 -3\n", "s:2: phase code -3 below 0"},
        {"10 1 0 0\n12 nan 0.02 1\n", "s:2: not a line of four numbers"},
    };
    for (const auto& [text, message] : cases) {
        try {
            read_shot_table(text, "s");
            ADD_FAILURE() << text;
        } catch (const raykite_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
    // Five digits still leave it wider than raykite's 40 columns.
    EXPECT_THROW(picks_file_text({{-1.2345678e-100, -1.2345678e-100, 1.2345678e-100, -123456}}), raykite_error);
    EXPECT_THROW(read_plain_picks("1 2\nx 3\n", "p"), raykite_error);
    EXPECT_THROW(read_csv_picks("offset_km,speed\n", "c"), raykite_error);
    EXPECT_THROW(read_csv_picks("time_s\n", "c"), raykite_error);
    // A row must have as many fields as the header has columns.
    EXPECT_THROW(read_csv_picks("offset_km,time_s\n1\n", "c"), raykite_error);
    // A negative code would end the picks file written from the table at that pick.
    try {
        read_csv_picks("offset_km,time_s,uncertainty_s,code\n0.5,0.1,0.01,1\n-1.25,0.3,0.02,-1\n", "c");
        ADD_FAILURE() << "a CSV pick with code -1 was read";
    } catch (const raykite_error& error) {
        EXPECT_NE(std::string(error.what()).find("c:3: phase code -1 below 0"), std::string::npos)
            << error.what();
    }
}

// The extras are matched to the picks by index. The first is empty and leaves its line without
// padding; in the third the shot has no value and is left out of the text.
TEST(PicksFileText, StationsAndThePickersMarkGoBehindTheColumnsRaykiteReads) {
    const std::vector<survey_pick> picks = {{0.5, 0.3, 0.01, 1}, {1.0, 0.55, 0.02, 2}, {2.0, 0.9, 0.03, 1}};
    const std::string text = picks_file_text(picks, {{}, {3, 17, false}, {std::nullopt, 4, true}});
    // The picks "1 0.55 0.02 2" and "2 0.9 0.03 1" are 13 and 12 characters long, so cutting that
    // much off 40 blanks fills each line up to column 40, and the extra starts behind it.
    const std::string pad(40, ' ');
    EXPECT_EQ(text, "0.5 0.3 0.01 1\n1 0.55 0.02 2" + pad.substr(13) + " / shot 3 receiver 17\n2 0.9 0.03 1" +
                        pad.substr(12) + " / receiver 4 automatic\n");
    // raykite reads the first 40 columns of a line: there the picks are as they were.
    std::istringstream lines(text);
    std::string line, read;
    while (std::getline(lines, line)) read += line.substr(0, 40) + "\n";
    const std::vector<survey_pick> back = read_plain_picks(read, "t");
    ASSERT_EQ(back.size(), picks.size());
    for (std::size_t k = 0; k < back.size(); ++k) {
        EXPECT_EQ(back[k].t_s, picks[k].t_s);
        EXPECT_EQ(back[k].code, picks[k].code);
    }
    // A line as wide as the columns is not cut; no extras leave the text as it was.
    const std::string wide(40, '9');
    // A line of exactly 40 characters needs no padding, so the extra follows directly.
    EXPECT_EQ(with_pick_extra(wide, {1, 2, false}), wide + " / shot 1 receiver 2");
    EXPECT_EQ(picks_file_text(picks, {}), picks_file_text(picks));
    // Extras are given for every pick or not at all: one entry for three picks is refused.
    EXPECT_THROW(picks_file_text(picks, {{}}), raykite_error);
}

}  // namespace
}  // namespace raykite

namespace raykite {
namespace {

TEST(ShotPicks, ACommentWithACommaLeavesTheLayoutAsItIs) {
    // The comment of the first line once made the table read as CSV.
    EXPECT_EQ(pick_layout_of("# shots, both sides\n1.0 1 0 0\n1.5 0.2 0.01 1\n0 0 0 -1\n"),
              pick_layout::shots);
    EXPECT_EQ(pick_layout_of("# offsets, times\n1.5 0.2\n"), pick_layout::plain);
    // The comment behind the numbers of the shot line must be cut off before the columns are
    // counted, or the line would not have four numbers.
    const auto blocks = read_shot_table("1.0 1 0 0 # shot 1, right\n1.5 0.2 0.01 1\n0 0 0 -1\n", "t");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].picks.size(), 1u);
}

}  // namespace
}  // namespace raykite
