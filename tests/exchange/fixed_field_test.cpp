/*
 * Table-driven checks of how text becomes numbers. The fixed-width readers take a field and its
 * width, report success as a bool and store through a reference, so their tests check both the
 * return value and what was stored. The parsers of free-standing text throw instead, so their test
 * compares the message of the caught error.
 */
#include "exchange/fixed_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/raykite_error.h"
#include "exchange/field_text.h"

namespace raykite {
namespace {

// No expected value in the real-number table equals this, so finding it after a call means nothing
// was stored.
constexpr float unchanged = -777.0f;

TEST(ReadRealField, LayoutsOfTheExchangeAndConfigurationFiles) {
    struct row {
        std::string text;
        int width, decimals;
        float expected;
    };
    // The width cuts the text first: "99.999" at width 5 is read as 99.99. Without a written
    // point, the last `decimals` digits are the fraction, so "250" with 3 gives 0.25, while
    // "250.0" keeps its own point. An exponent applies after that: "1500E-1" with 1 is 150.0 times
    // 0.1, or 15.
    const std::vector<row> rows = {
        {"350", 7, 1, 35.0f},
        {"350.0", 7, 1, 350.0f},
        {"  350.", 7, 1, 350.0f},
        {"-35", 7, 1, -3.5f},
        {"+35", 7, 1, 3.5f},
        {"1.5E2", 7, 1, 150.0f},
        {"15E2", 7, 1, 150.0f},  // implied decimal, then the exponent: 1.5E2
        {"1.5E+2", 7, 1, 150.0f},
        {"1500E-1", 7, 1, 15.0f},
        {"", 7, 1, 0.0f},
        {"       ", 7, 1, 0.0f},
        {"350.0  then anything", 7, 1, 350.0f},
        {"1234567890", 7, 1, 123456.7f},  // only the first 7 characters
        {"3 5 0", 7, 1, 35.0f},           // blanks anywhere are ignored
        {"- 3.5", 7, 1, -3.5f},
        {".5", 7, 1, 0.5f},
        {"5.", 7, 1, 5.0f},
        {"5", 7, 1, 0.5f},
        {"0", 7, 1, 0.0f},
        {"12.5", 5, 1, 12.5f},
        {"100", 5, 1, 10.0f},
        {"99.999", 5, 1, 99.99f},
        {"250", 10, 3, 0.25f},
        {"5", 10, 3, 0.005f},
        {"250.0", 10, 3, 250.0f},
        {"-12000.0", 10, 3, -12000.0f},
        {"12.5      9", 10, 3, 12.5f},
    };
    for (const row& r : rows) {
        float value = unchanged;
        EXPECT_TRUE(read_real_field(r.text, r.width, r.decimals, value)) << '"' << r.text << '"';
        EXPECT_EQ(value, r.expected) << '"' << r.text << "\" width " << r.width;
    }
}

TEST(ReadRealField, NoValidNumberLeavesTheValue) {
    // These texts all fit in 7 characters, so they are refused for their content and not altered
    // by the cut. Tab and carriage return are not skipped as blanks are, and 1E99 is beyond the
    // range of a float.
    for (const std::string text : {"abc", "1.2.3", "35x", "-", "+", ".", "E5", "1E", "1E+", "3-5",
                                   "1,5", "yes", "1E99", "\t35", "35\r", "0x1A", "inf", "nan"}) {
        float value = unchanged;
        EXPECT_FALSE(read_real_field(text, 7, 1, value)) << '"' << text << '"';
        EXPECT_EQ(value, unchanged) << '"' << text << '"';
    }
}

TEST(ReadIntegerField, LayoutsAndRefusals) {
    struct row {
        std::string text;
        int width;
        bool valid;
        int expected;
    };
    // A blank field is a valid 0, not a refusal. Eleven nines fit the width of 12 but overflow an
    // int, whereas 2147483647, the largest 32-bit int, is accepted.
    const std::vector<row> rows = {
        {"3", 2, true, 3},
        {"123", 2, true, 12},
        {"7", 2, true, 7},
        {" 7", 2, true, 7},
        {"-3", 2, true, -3},
        {"+4", 2, true, 4},
        {"", 2, true, 0},
        {"  ", 2, true, 0},
        {"142", 3, true, 142},
        {"1420", 3, true, 142},
        {"7", 3, true, 7},
        {"1 2", 3, true, 12},
        {"3.5", 2, false, 0},
        {"3.", 2, false, 0},
        {"x", 2, false, 0},
        {"-", 2, false, 0},
        {"1e2", 3, false, 0},
        {"99999999999", 12, false, 0},
        {"2147483647", 10, true, 2147483647},
    };
    for (const row& r : rows) {
        int value = -777;
        EXPECT_EQ(read_integer_field(r.text, r.width, value), r.valid) << '"' << r.text << '"';
        // For a refused row the `expected` column is ignored: the starting -777 must survive.
        EXPECT_EQ(value, r.valid ? r.expected : -777) << '"' << r.text << '"';
    }
}

}  // namespace
}  // namespace raykite

// A value that arrives as text (a web parameter, a command's value) is named in the refusal
// whole, NUL and control bytes as they came (they are escaped once, where the line is shown),
// and a number too large is said to be so.
TEST(ParseNumberText, RefusalsNameTheWholeValue) {
    using namespace std::string_literals;
    struct row {
        std::string text;
        bool whole;
        std::string message;
    };
    // The explicit lengths and the s suffix carry the NUL into the strings; a plain literal would
    // end there.
    const std::vector<row> rows = {
        {std::string("1\0x", 3), false, "clip: \"1\0x\" is not a number"s},
        {"\x1b[31m2", false, "clip: \"\x1b[31m2\" is not a number"},
        {"1e400", false, "clip: \"1e400\" is out of range of a double"},
        {std::string("3\0", 2), true, "clip: \"3\0\" is not a whole number"s},
    };
    for (const row& r : rows) {
        try {
            if (r.whole) {
                raykite::parse_integer(r.text, "clip");
            } else {
                raykite::parse_real(r.text, "clip");
            }
            ADD_FAILURE() << r.message << ": accepted";
        } catch (const raykite::raykite_error& error) {
            // A message cut short at the NUL would not match, because std::string compares its
            // full length.
            EXPECT_EQ(error.message(), r.message);
        }
    }
}
