// The value each exchange routine takes from the first line of its file, and what it says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/terminal.h"
#include "core/text_field.h"
#include "exchange/exchange_files.h"
#include "support/path_field.h"
#include "tests/common/exchange_scratch.h"

namespace raykite {
namespace {

using namespace raykite::testing;

// No readable row in the tables below expects -777, so finding it after a call proves the routine
// left its argument alone. A routine that stored 0 for an unreadable line would be caught, and 0
// cannot serve as the marker because a blank line legitimately reads as 0.
constexpr float unchanged_real = -777.0f;
constexpr int unchanged_integer = -777;

// The exchange routines get their path in a blank-padded field, as the program keeps it.
std::string unreadable(const std::string& routine, const std::string& path) {
    // The routines are called with the padded field, but the message must carry the path without
    // its padding, so callers pass the plain path here.
    return " " + routine + ", no readable value in " + path + "\n";
}

struct real_reader {
    const char* name;
    void (*routine)(float&, const std::string&);
    // Number of leading characters of the first line that the routine reads; the rest of the line
    // is ignored.
    int width;
    bool echoes;  // ends with " NAME, result VALUE"
};

// The width given here selects the rows of real_contents that apply, so a routine whose field
// changes width needs its entry changed too.
const std::vector<real_reader> real_readers = {
    {"take_crest_speed", take_crest_speed, 7, false},
    {"take_base_speed", take_base_speed, 7, true},
    {"take_crest_speed_below", take_crest_speed_below, 7, false},
    {"take_base_speed_above", take_base_speed_above, 7, false},
    {"take_speed_scale", take_speed_scale, 7, false},
    {"take_speed_step", take_speed_step, 5, true},
    {"take_depth_span", take_depth_span, 5, false},
    {"take_gain_limit", take_gain_limit, 5, false},
};

// One file content and what a real reader must make of it. When readable is false, expected is not
// used: the result must stay at the marker and one message must appear.
struct content_case {
    std::string content;  // the whole file
    int width;            // 0: any width
    bool readable;
    float expected;
};

// Without a decimal point the last digit counts as tenths: "350" gives 35.0, "-35" gives -3.5 and,
// in 5 characters, "100" gives 10.0. A point inside the field overrides that. The field is cut
// first, so "  350." keeps its point in 7 characters and gives 350.0, but in 5 it becomes "  350"
// and gives 35.0. In the same way "99.999" is cut to "99.99".
const std::vector<content_case> real_contents = {
    {"350\n", 0, true, 35.0f},
    {"350.0\n", 0, true, 350.0f},
    {"  350.\n", 7, true, 350.0f},
    {"  350.\n", 5, true, 35.0f},  // the point falls outside 5 characters
    {"-35\n", 0, true, -3.5f},
    {"1.5E2\n", 0, true, 150.0f},
    {"\n", 0, true, 0.0f},
    {"350.0\nsecond line 999\n", 0, true, 350.0f},
    {"350.0", 0, true, 350.0f},  // no line end
    {"350.0  xxxxx\n", 7, true, 350.0f},
    {"1234567\n", 7, true, 123456.7f},
    {"12.5\n", 5, true, 12.5f},
    {"100\n", 5, true, 10.0f},
    {"99.999\n", 5, true, 99.99f},
    {"", 0, false, 0.0f},  // no line at all
    {"abc\n", 0, false, 0.0f},
    {"1.2.3\n", 0, false, 0.0f},
    {"\n350.0\n", 0, true, 0.0f},  // only the first line counts
};

TEST(ExchangeReaders, RealFields) {
    for (const real_reader& reader : real_readers) {
        for (const content_case& c : real_contents) {
            // Rows of width 0 run for each reader; the others run only where the field has exactly
            // that width, since the cut changes the value.
            if (c.width != 0 && c.width != reader.width) continue;
            scratch_directory scratch;
            const std::string path = scratch.file("value");
            write_file(path, c.content);
            float result = unchanged_real;
            captured_terminal terminal;
            reader.routine(result, path_field(path));
            const std::string shown = terminal.shown();
            const float expected = c.readable ? c.expected : unchanged_real;
            // The comparison is exact, with no tolerance, so the conversion must yield the same
            // float as the literal, for example 123456.7f for "1234567".
            EXPECT_EQ(result, expected) << reader.name << " \"" << c.content << '"';
            std::string expected_shown = c.readable ? "" : unreadable(reader.name, path);
            // The echo comes even after an unreadable line, following the message, and then shows
            // the untouched value: " take_base_speed, result -777.".
            if (reader.echoes) {
                expected_shown.append(" ").append(reader.name).append(", result ");
                expected_shown.append(free_real(expected)).append("\n");
            }
            EXPECT_EQ(shown, expected_shown) << reader.name << " \"" << c.content << '"';
            // Checked for unreadable contents too: the lock must be released on that way out as
            // well.
            EXPECT_EQ(lock_files_in(scratch.path()), 0) << reader.name;
            EXPECT_EQ(read_file(path), c.content) << reader.name;
        }
    }
}

TEST(ExchangeReaders, IntegerFields) {
    struct row {
        const char* name;
        void (*routine)(int&, const std::string&);
        std::string content;
        bool readable;
        int expected;
    };
    // take_stratum_index reads 2 characters, so "123" gives 12 and "3.5" is cut to "3.", which is
    // no integer. take_command reads 3, so "1420" gives 142 and "13 the rest" gives 13. Unlike the
    // real fields, no digit is taken as a decimal.
    const std::vector<row> rows = {
        {"take_stratum_index", take_stratum_index, "3\n", true, 3},
        {"take_stratum_index", take_stratum_index, "123\n", true, 12},
        {"take_stratum_index", take_stratum_index, " 7\n", true, 7},
        {"take_stratum_index", take_stratum_index, "-3\n", true, -3},
        {"take_stratum_index", take_stratum_index, "\n", true, 0},
        {"take_stratum_index", take_stratum_index, "3.5\n", false, 0},
        {"take_stratum_index", take_stratum_index, "", false, 0},
        {"take_command", take_command, "142\n", true, 142},
        {"take_command", take_command, "7\n", true, 7},
        {"take_command", take_command, "1420\n", true, 142},
        {"take_command", take_command, "99\n", true, 99},
        {"take_command", take_command, "13 the rest\n", true, 13},
        {"take_command", take_command, "x\n", false, 0},
        {"take_command", take_command, "", false, 0},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        const std::string path = scratch.file("value");
        write_file(path, r.content);
        int result = unchanged_integer;
        captured_terminal terminal;
        r.routine(result, path_field(path));
        EXPECT_EQ(result, r.readable ? r.expected : unchanged_integer)
            << r.name << " \"" << r.content << '"';
        EXPECT_EQ(terminal.shown(), r.readable ? "" : unreadable(r.name, path)) << r.name;
        EXPECT_EQ(lock_files_in(scratch.path()), 0);
    }
}

TEST(ExchangeReaders, DepthStepInWholeMetres) {
    struct row {
        std::string content;
        bool readable;
        int expected;
    };
    // The line is read as a real with implied tenths, then rounded to the nearest integer, halves
    // away from zero: "25" is 2.5 and gives 3, "24" is 2.4 and gives 2, "-25" gives -3. "1E9" is
    // 0.1E9, hence 100000000. "9E20" is a valid real but does not fit an int, so it counts as
    // unreadable.
    const std::vector<row> rows = {
        {"100.0\n", true, 100}, {"25\n", true, 3},    {"24\n", true, 2}, {"2.5\n", true, 3},
        {"-25\n", true, -3},    {"-2.4\n", true, -2}, {"\n", true, 0},   {"1E9\n", true, 100000000},
        {"9E20\n", false, 0},   {"abc\n", false, 0},  {"", false, 0},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        const std::string path = scratch.file("thickness_increment_m");
        write_file(path, r.content);
        int result = unchanged_integer;
        captured_terminal terminal;
        take_depth_step(result, path_field(path));
        const int expected = r.readable ? r.expected : unchanged_integer;
        EXPECT_EQ(result, expected) << '"' << r.content << '"';
        // The echo follows in both cases; after an unreadable line it shows the marker.
        EXPECT_EQ(terminal.shown(), (r.readable ? "" : unreadable("take_depth_step", path)) +
                                        " take_depth_step, result " + std::to_string(expected) +
                                        "\n");
    }
}

TEST(ExchangeReaders, ChangeFlag) {
    struct row {
        std::string content;
        bool expected;
    };
    // Only a lower-case "yes" at the very start, followed by nothing but blanks within 80
    // characters, is true. With 77 blanks the x is character 81 and is ignored; with 76 it is
    // character 80 and spoils the match. A carriage return counts as a character too.
    const std::vector<row> rows = {
        {"yes\n", true},
        {"yes", true},
        {"yes     \n", true},
        {"yes\nno\n", true},
        {"yes" + std::string(77, ' ') + "x\n", true},  // past the 80 characters
        {"yes" + std::string(76, ' ') + "x\n", false},
        {"YES\n", false},
        {" yes\n", false},
        {"yes\r\n", false},
        {"yes.\n", false},
        {"yesno\n", false},
        {"no\n", false},
        {"\n", false},
    };
    // A bool has no spare value to mark "untouched", so each row runs from both starting values; a
    // routine that stored only one of the two outcomes would fail.
    for (const bool before : {false, true}) {
        for (const row& r : rows) {
            scratch_directory scratch;
            write_file(scratch.file("change"), r.content);
            bool result = before;
            captured_terminal terminal;
            take_flag(result, path_field(scratch.file("change")));
            EXPECT_EQ(result, r.expected) << '"' << r.content << '"';
            EXPECT_EQ(terminal.shown(), "");
            EXPECT_EQ(lock_files_in(scratch.path()), 0);
        }
    }
}

TEST(ExchangeReaders, EmptyChangeFileHoldsNoYes) {
    scratch_directory scratch;
    write_file(scratch.file("change"), "");
    // Starts true so that the change shows: unlike the number readers, take_flag overwrites its
    // argument when there is no line to read, though it prints the same message.
    bool result = true;
    captured_terminal terminal;
    take_flag(result, path_field(scratch.file("change")));
    EXPECT_FALSE(result);
    EXPECT_EQ(terminal.shown(), unreadable("take_flag", scratch.file("change")));
}

TEST(PutFlag, ReplacesTheWholeFileWithOneLine) {
    struct row {
        std::string before, yes_or_no, after;
    };
    // The text is cut to 5 characters, then loses its trailing blanks but keeps leading ones:
    // "nothing" becomes "nothi" and " no  " becomes " no". Nothing of a longer old content may
    // remain after the new line.
    const std::vector<row> rows = {
        {"yes\nline two\nline three\nline four\n", "no", "no\n"},
        {"yes\n", text_field("no", name_width), "no\n"},  // the program's 40-character field
        {"no\n", "yes", "yes\n"},
        {"a much longer first line\n", "no", "no\n"},
        {"yes\n", "     ", "\n"},
        {"yes\n", "", "\n"},
        {"", "nothing", "nothi\n"},  // first 5 characters only
        {"yes\n", " no  ", " no\n"},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        write_file(scratch.file("change"), r.before);
        captured_terminal terminal;
        put_flag(r.yes_or_no, path_field(scratch.file("change")));
        EXPECT_EQ(terminal.shown(), "");
        EXPECT_EQ(read_file(scratch.file("change")), r.after) << '"' << r.yes_or_no << '"';
        EXPECT_EQ(lock_files_in(scratch.path()), 0);
    }
}

TEST(PutFlag, RoundTripThroughTakeFlag) {
    scratch_directory scratch;
    const std::string change = path_field(scratch.file("change"));
    // The file must exist beforehand, even if empty, because put_flag keeps retrying while its
    // file is missing.
    write_file(scratch.file("change"), "");
    bool flag = false;
    put_flag("yes", change);
    take_flag(flag, change);
    EXPECT_TRUE(flag);
    // The values alternate, so a take_flag that left the flag as it was would fail at each step.
    put_flag(text_field("no", name_width), change);
    take_flag(flag, change);
    EXPECT_FALSE(flag);
    put_flag("yes  ", change);
    take_flag(flag, change);
    EXPECT_TRUE(flag);
}

}  // namespace
}  // namespace raykite
