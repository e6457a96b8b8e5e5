/*
 * Checks the layer table at three levels: single numbers in an eight-column field, the table as a
 * string, and the table as printed or saved. The two golden tests feed the same awkward_model
 * through the printed and the saved form and hand the result to expect_golden. The other table
 * tests use small models whose rows can be worked out by hand, and the last test checks the shape
 * of the banner.
 */
#include "model/strata_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

#include "core/raykite_error.h"
#include "core/text_field.h"
#include "model/list_strata.h"
#include "support/model_test_support.h"

namespace raykite {
namespace {

using testing::captured_stdout;
using testing::file_bytes;
using testing::scratch_directory;
using testing::write_bytes;

// A final newline gives no extra element, so "a\n" and "a" both yield one line; a caller that
// cares about line ends has to compare the bytes as well.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(FixedField, RoundsLikeAFortranF85Edit) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Five decimals and the point leave two columns in front. A positive value may use both for
    // digits, a negative one needs the first for its sign, so 10 fits and -10 does not.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.5f, " 0.50000"},
        {1.5f, " 1.50000"},
        {10.0f, "10.00000"},
        {99.999996f, "99.99999"},  // the float below 100, not 100 itself
        {100.0f, "********"},
        {123.4f, "********"},
        {1e30f, "********"},
        {-1.5f, "-1.50000"},
        {-9.99999f, "-9.99999"},
        {-9.999996f, "********"},  // rounds to -10.00000, one column too many
        {-10.0f, "********"},
        {-0.0f, "-0.00000"},
        {-0.000001f, "-0.00000"},
        {0.000004f, " 0.00000"},
        {0.000006f, " 0.00001"},
        {2.3f, " 2.30000"},
        {std::numeric_limits<float>::quiet_NaN(), "     NaN"},
        {inf, "Infinity"},
        {-inf, "    -Inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed_8_5(c.value), c.text) << c.value;
}

// Every awkward column: a constant and a gradient layer, values of 10 and more, negative
// values, a depth of 123.4 km, a layer of no thickness, and times that become infinite and
// then not a number.
layer_model awkward_model() {
    // Index 0 is a placeholder and layer k sits at index k. Layer 5 has a two-way time of 2 * 1 /
    // 0, which is infinite, and layer 6 needs the logarithm of vb / vt = -2 / 2 = -1, which is not
    // a number. The depth 123.4 is the sum 3 + 2 + 118.4.
    layer_model m;
    m.nl = 6;
    m.vt = {0, 1.5f, 2.0f, 10.5f, 6.0f, 0.0f, 2.0f, -1.0f};
    m.vb = {0, 1.5f, 4.0f, 12.25f, 6.0f, 0.0f, -2.0f};
    m.dz = {0, 3.0f, 2.0f, 118.4f, 0.0f, 1.0f, 1.0f};
    m.vst = {0, 0.0f, 1.0f, -1.5f, 3.5f, 0.0f, 0.0f};
    m.vsb = {0, 0.0f, 2.3f, -0.000001f, 0.5f, 0.0f, 0.0f};
    m.rhot = {0, 1.0f, 2.0f, 99.999996f, 2.7f, 1.0f, 1.0f};
    m.rhob = {0, 1.0f, 2.5f, -9.99999f, -9.999996f, 1.0f, -std::numeric_limits<float>::infinity()};
    return m;
}

// Compares with a hand-written golden file in tests/data. RAYKITE_REGENERATE_GOLDEN=1
// rewrites the file from the program instead, for a deliberate change of layout.
void expect_golden(const std::string& text, const std::string& name) {
    const std::string path = std::string(RAYKITE_TEST_DATA) + "/" + name;
    const char* regenerate = std::getenv("RAYKITE_REGENERATE_GOLDEN");
    if (regenerate != nullptr && std::string(regenerate) == "1") {
        write_bytes(path, text);
        // The skip returns from this helper and marks the test as skipped, so a run that rewrites
        // the file does not count as a passed comparison.
        GTEST_SKIP() << "rewrote " << path;
    }
    const auto want = lines_of(file_bytes(path));
    const auto got = lines_of(text);
    // Unequal counts must stop here, because the loop below indexes got by the length of want.
    ASSERT_EQ(got.size(), want.size()) << text;
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << "line " << k + 1;
    EXPECT_EQ(text, file_bytes(path));  // line ends and the closing empty line too
}

TEST(StrataTable, TerminalListingMatchesGolden) {
    const layer_model m = awkward_model();
    const std::string out =
        captured_stdout([&] { list_strata(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob); });
    expect_golden(out, "strata_list.txt");
}

TEST(StrataTable, TextFileMatchesGoldenAndIsReplacedAsAWhole) {
    scratch_directory dir;
    const std::string path = dir.file("model.txt");
    layer_model ten;
    ten.nl = 10;
    ten.vt.fill(3.0f);
    ten.vb.fill(3.0f);
    ten.dz.fill(1.0f);
    save_strata_table(ten.nl, ten.vt, ten.vb, ten.dz, ten.vst, ten.vsb, ten.rhot, ten.rhob,
                      text_field(path, path_width));
    // Ten layers and four fixed lines make 14. The six-layer file saved next is shorter, so rows
    // left over from this one would break the golden comparison.
    EXPECT_EQ(lines_of(file_bytes(path)).size(), 14u);

    const layer_model m = awkward_model();
    save_strata_table(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob,
                      text_field(path, path_width));
    expect_golden(file_bytes(path), "strata_table.txt");
}

TEST(StrataTable, RunningDepthAndTimeOfTwoLayers) {
    layer_model m;
    m.nl = 2;
    m.vt = {0, 1.5f, 2.0f};
    m.vb = {0, 1.5f, 4.0f};
    m.dz = {0, 3.0f, 2.0f};
    std::string table;
    strata_table("header", m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob, table);
    const auto lines = lines_of(table);
    // The fixed lines are an empty one, the header, another empty one and a closing empty one,
    // which puts layer 1 in lines[3] and layer 2 in lines[4].
    ASSERT_EQ(lines.size(), 6u);
    // Depth in columns 29-36, two-way time in 37-44: 3 km and 4 s, then 5 km and
    // 4 + 2*2*ln2/2 = 5.386294 s.
    EXPECT_EQ(lines[3].substr(28, 16), " 3.00000 4.00000");
    EXPECT_EQ(lines[4].substr(28, 16), " 5.00000 5.38629");
}

TEST(StrataTable, EmptyModelIsHeaderAndEmptyLines) {
    layer_model m;
    std::string table;
    strata_table("header", 0, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob, table);
    EXPECT_EQ(table, "\nheader\n\n\n");
}

TEST(StrataTable, UnwritableFileNamesTheFile) {
    scratch_directory dir;
    const std::string path = dir.file("missing/model.txt");
    layer_model m;
    try {
        save_strata_table(0, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob,
                          text_field(path, path_width));
        FAIL() << "no error";
    } catch (const raykite_error& e) {
        // Searching backwards from position 0 can match only at the start, so the message must
        // begin with the path, while any text may follow.
        EXPECT_EQ(std::string(e.what()).rfind(path + ": cannot be written", 0), 0u) << e.what();
    }
}

TEST(Banner, ThirteenFreeLayoutLines) {
    const auto lines = lines_of(captured_stdout([] { show_banner(); }));
    ASSERT_EQ(lines.size(), 13u);
    for (const int empty : {0, 2, 8, 10, 12}) EXPECT_EQ(lines[empty], " ") << empty + 1;
    const std::string rule = std::string(9, ' ') + std::string(42, '-');
    EXPECT_EQ(lines[1], rule);
    EXPECT_EQ(lines[9], rule);
    for (int row = 3; row <= 7; ++row) {
        ASSERT_EQ(lines[row].size(), 40u) << row + 1;
        EXPECT_EQ(lines[row].substr(0, 22), std::string(22, ' '));
        EXPECT_EQ(lines[row].find_first_not_of(" *"), std::string::npos);
        EXPECT_NE(lines[row].find('*'), std::string::npos);
    }
    EXPECT_EQ(lines[3], lines[5]);
    // The length is asserted first because characters 21 and 41 are read below.
    ASSERT_EQ(lines[11].size(), 42u);
    EXPECT_EQ(lines[11].substr(0, 21), std::string(21, ' '));
    EXPECT_NE(lines[11][21], ' ');
    EXPECT_NE(lines[11][41], ' ');
}

}  // namespace
}  // namespace raykite
