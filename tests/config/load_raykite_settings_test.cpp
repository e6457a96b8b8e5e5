#include "config/load_raykite_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text_field.h"
#include "core/units.h"
#include "tests/common/exchange_scratch.h"

namespace raykite {
namespace {

using testing::captured_terminal;
using testing::file_exists;
using testing::lock_files_in;
using testing::scratch_directory;
using testing::write_file;

// Marks a result slot that was not written. It must differ from the values the tests expect, or a
// skipped slot would pass as a filled one.
constexpr float untouched = 777.0f;

// In file order: keys[k] belongs on line k + 1 and its value arrives in results[k]. Reordering
// this list would break the index arithmetic in the tests below.
const std::array<const char*, 20> keys = {"base_file",
                                          "pre_digitized_xt_pairs",
                                          "data_traces",
                                          "clip",
                                          "min_t_s",
                                          "min_x_m",
                                          "data_x_inc_m",
                                          "source_depth_m",
                                          "receiver_depth_m",
                                          "reducing_vel_mps",
                                          "plot_min_x_m",
                                          "plot_max_x_m",
                                          "plot_min_t_s",
                                          "plot_max_t_s",
                                          "previous_model",
                                          "new_model",
                                          "layer",
                                          "vtopnbot_factor",
                                          "vincrement_mps",
                                          "thickness_increment_m"};

// The values of a typical run, one per line, as the front end writes them from column 38.
std::vector<std::string> typical_values() {
    // Parallel to keys, so the same index picks a key and its value. Lengths are in metres and
    // velocities in metres per second, as the file holds them; the loader converts them.
    return {"hikurangi_obs.bin",
            "yes",
            "no",
            "2.5",
            "0.0",
            "-12000.0",
            "250.0",
            "10.0",
            "4500.0",
            "6000.0",
            "-20000.0",
            "60000.0",
            "-1.0",
            "8.0",
            "yes",
            "no",
            "3",
            "1.05",
            "50.0",
            "100.0"};
}

// Key padded to 35 columns, "=" in column 36, a blank in 37, the value from 38.
std::string config_text(const std::vector<std::string>& values, bool with_keys = true) {
    // Takes at most 20 values, since each one is paired with keys[k]. Fewer values give a short
    // file, and an empty value leaves a line that ends after "= ".
    std::string text;
    for (std::size_t k = 0; k < values.size(); ++k) {
        text += text_field(with_keys ? keys[k] : "misspelt key", 35) + "= " + values[k] + "\n";
    }
    return text;
}

settings_results untouched_results() {
    settings_results results;
    results.fill(untouched);
    return results;
}

// What one load left with its caller. The starting name and the filled results are sentinels, so a
// failed load can be shown to have changed neither.
struct reading {
    std::string base_file = "caller's name";
    settings_results results = untouched_results();
    std::string shown;
};

// Runs the loader once on the scratch directory's raykite.config, whether or not the test created
// it. The path is passed as a blank-padded field of path_width characters, and the capture is in
// place before the call so that notices end up in shown.
reading load(const scratch_directory& scratch) {
    reading r;
    captured_terminal terminal;
    load_raykite_settings(r.base_file, r.results,
                          text_field(scratch.file("raykite.config"), path_width));
    r.shown = terminal.shown();
    return r;
}

TEST(LoadRaykiteSettings, TypicalFileGivesEveryResultInKilometres) {
    // The second pass writes "misspelt key" on every line and expects the same results, which
    // shows that values are found by line position and not by key.
    for (const bool with_keys : {true, false}) {
        scratch_directory scratch;
        write_file(scratch.file("raykite.config"), config_text(typical_values(), with_keys));
        const reading r = load(scratch);
        EXPECT_EQ(r.shown, "");
        EXPECT_EQ(r.base_file, text_field("hikurangi_obs.bin", name_width));
        // Indexed like results. Yes and no become 1 and 0, lengths and velocities are scaled by
        // m2km, and times, clip, layer and vtopnbot_factor stay as written. Entry 0 only fills the
        // place of base_file and is not compared.
        const std::array<float, 20> expected = {0.0f,
                                                1.0f,
                                                0.0f,
                                                2.5f,
                                                0.0f,
                                                -12000.0f * m2km,
                                                250.0f * m2km,
                                                10.0f * m2km,
                                                4500.0f * m2km,
                                                6000.0f * m2km,
                                                -20000.0f * m2km,
                                                60000.0f * m2km,
                                                -1.0f,
                                                8.0f,
                                                1.0f,
                                                0.0f,
                                                3.0f,
                                                1.05f,
                                                50.0f * m2km,
                                                100.0f * m2km};
        for (int k = 1; k <= 19; ++k) EXPECT_EQ(r.results[k], expected[k]) << "result " << k;
        // Slots past the last configuration line belong to the caller and must keep their
        // contents.
        for (int k = 20; k <= 30; ++k) EXPECT_EQ(r.results[k], untouched) << "result " << k;
        EXPECT_EQ(r.results[0], untouched);
        EXPECT_EQ(lock_files_in(scratch.path()), 0);
    }
}

// One line changed in an otherwise typical file; `line` counts from 1, result = line - 1.
TEST(LoadRaykiteSettings, ValueLayoutsByLine) {
    struct row {
        int line;
        std::string after_equals;  // everything from column 37 on
        float expected;
    };
    // Fields are cut by column. Lines such as 6 read ten characters from column 38 and take the
    // last three digits as decimals when there is no point, so "250" is 0.250. Clip reads five
    // characters with one implied decimal: "5" is 0.5 and "99.999" is cut to 99.99. Layer reads
    // two, so "123" gives 12, and -3 comes back as -1. A yes must be lower case, start in column
    // 38 and be followed by a blank or the line's end; a carriage return spoils it.
    const std::vector<row> rows = {
        {6, " 250", 0.25f * m2km},  // three implied decimals: 0.250 m
        {6, " 250.0", 250.0f * m2km},
        {6, "   250.0", 250.0f * m2km},      // starts in column 39, ends in the field
        {6, "        250.0", 0.25f * m2km},  // the field sees only "250"
        {6, "2500.0", 500.0f * m2km},        // starts in column 37: loses its "2"
        {6, " -1.5E3", -1500.0f * m2km},
        {6, " ", 0.0f},
        {6, "", 0.0f},
        {5, " 12.5      9", 12.5f},  // columns past the 10-character field are ignored
        {4, " 5", 0.5f},
        {4, " 5.0", 5.0f},
        {4, " 99.999", 99.99f},
        {17, " 7", 7.0f},
        {17, " 0", 0.0f},
        {17, " -3", -1.0f},
        {17, " 123", 12.0f},
        {17, "  7", 7.0f},  // integer in column 39
        {2, " yes", 1.0f},
        {2, " yes  trailing words", 1.0f},
        {2, " no", 0.0f},
        {2, " YES", 0.0f},
        {2, "  yes", 0.0f},  // does not start in column 38
        {2, " yes!", 0.0f},
        {2, " yes\r", 0.0f},
        {2, "", 0.0f},
        {3, " yes", 1.0f},
        {15, " no", 0.0f},
        {16, " yes", 1.0f},
        {10, " 6000", 6.0f * m2km},
        {20, " 100", 0.1f * m2km},
    };
    for (const row& r : rows) {
        scratch_directory scratch;
        std::string text;
        for (int k = 1; k <= 20; ++k) {
            // The row's text starts right after "=", in column 37, so it carries its own leading
            // blank; the typical values need one added to start in column 38.
            const std::string value = k == r.line ? r.after_equals : " " + typical_values()[k - 1];
            text += text_field(keys[k - 1], 35) + "=" + value + "\n";
        }
        write_file(scratch.file("raykite.config"), text);
        const reading reading = load(scratch);
        EXPECT_EQ(reading.results[r.line - 1], r.expected)
            << "line " << r.line << " \"" << r.after_equals << "\"";
        // None of these layouts earns a notice, not even those that are read as something other
        // than what was typed.
        EXPECT_EQ(reading.shown, "") << "line " << r.line << " \"" << r.after_equals << "\"";
    }
}

TEST(LoadRaykiteSettings, MissingFileLeavesEverythingAsItWas) {
    scratch_directory scratch;
    const reading r = load(scratch);
    // The number at the end of the notice is the errno value of the failure, here ENOENT for a
    // file that does not exist.
    EXPECT_EQ(r.shown,
              " load_raykite_settings,locked,try again,ready= " + std::to_string(ENOENT) + "\n");
    EXPECT_EQ(r.base_file, "caller's name");
    EXPECT_EQ(r.results, untouched_results());
    EXPECT_EQ(lock_files_in(scratch.path()), 0);
}

// A configuration that opens but cannot be read (a directory in its place) is unreadable
// like a missing one: the notice with the read's status, nothing changed, no lock left.
TEST(LoadRaykiteSettings, FileThatCannotBeReadLeavesEverythingAsItWas) {
    scratch_directory scratch;
    std::filesystem::create_directory(scratch.file("raykite.config"));
    const reading r = load(scratch);
    // EISDIR comes from the attempt to read, which sets this case apart from the ENOENT of a
    // missing file.
    EXPECT_EQ(r.shown,
              " load_raykite_settings,locked,try again,ready= " + std::to_string(EISDIR) + "\n");
    EXPECT_EQ(r.base_file, "caller's name");
    EXPECT_EQ(r.results, untouched_results());
    EXPECT_EQ(lock_files_in(scratch.path()), 0);
}

TEST(LoadRaykiteSettings, LockHeldElsewhereGivesUpAtOnce) {
    scratch_directory scratch;
    write_file(scratch.file("raykite.config"), config_text(typical_values()));
    // The lock is a file beside the configuration, named with "_locked" added. Its existence alone
    // blocks the load; it is empty here.
    write_file(scratch.file("raykite.config_locked"), "");
    const reading r = load(scratch);
    // The configuration itself is readable, so EEXIST and the unchanged results show that the lock
    // is respected before any value is delivered.
    EXPECT_EQ(r.shown,
              " load_raykite_settings,locked,try again,ready= " + std::to_string(EEXIST) + "\n");
    EXPECT_EQ(r.base_file, "caller's name");
    EXPECT_EQ(r.results, untouched_results());
    // The other party's lock is theirs to remove.
    EXPECT_TRUE(file_exists(scratch.file("raykite.config_locked")));
}

TEST(LoadRaykiteSettings, ShortFileReadsMissingLinesAsEmpty) {
    scratch_directory scratch;
    auto values = typical_values();
    values.resize(16);  // up to new_model
    write_file(scratch.file("raykite.config"), config_text(values));
    const reading r = load(scratch);
    EXPECT_EQ(r.shown, " load_raykite_settings, fewer than 20 lines in " +
                           scratch.file("raykite.config") + ", lines= 16\n");
    EXPECT_EQ(r.results[14], 1.0f);
    // The slots of the missing lines are set to 0 and do not keep the sentinel, while slot 20 has
    // no line and stays untouched.
    for (int k = 16; k <= 19; ++k) EXPECT_EQ(r.results[k], 0.0f) << "result " << k;
    EXPECT_EQ(r.results[20], untouched);
    EXPECT_EQ(lock_files_in(scratch.path()), 0);
}

TEST(LoadRaykiteSettings, EmptyFileGivesBlankNameAndZeros) {
    scratch_directory scratch;
    write_file(scratch.file("raykite.config"), "");
    const reading r = load(scratch);
    // Two notices in this order: the line count first, then the blank name. Unlike a missing file,
    // an empty one counts as read, so the caller's name and results are overwritten.
    EXPECT_EQ(r.shown, " load_raykite_settings, fewer than 20 lines in " +
                           scratch.file("raykite.config") +
                           ", lines= 0\n load_raykite_settings, base_file missing:\n");
    EXPECT_EQ(r.base_file, std::string(name_width, ' '));
    for (int k = 1; k <= 19; ++k) EXPECT_EQ(r.results[k], 0.0f) << "result " << k;
}

TEST(LoadRaykiteSettings, BlankBaseFileIsNotedAndResultsStillFilled) {
    scratch_directory scratch;
    auto values = typical_values();
    values[0] = "";
    write_file(scratch.file("raykite.config"), config_text(values));
    const reading r = load(scratch);
    EXPECT_EQ(r.shown, " load_raykite_settings, base_file missing:\n");
    // Spot checks on clip and layer: a blank name does not stop the later lines from being read.
    EXPECT_EQ(r.results[3], 2.5f);
    EXPECT_EQ(r.results[16], 3.0f);
}

// base_file is read in 40 characters; a longer name is cut as before, and the cut is said.
// Blanks after the name are no cut.
TEST(LoadRaykiteSettings, ALongBaseFileIsCutWithANotice) {
    const std::string forty(40, 'b');
    // PATH stands for the configuration's path, which is not known yet because each case makes its
    // own scratch directory.
    const struct {
        std::string value, shown;
    } cases[] = {
        {forty + ".bin", " load_raykite_settings, base_file in " + std::string("PATH") +
                             " holds at most 40 characters: read as " + forty + "\n"},
        {forty + "     ", ""},
    };
    for (const auto& c : cases) {
        scratch_directory scratch;
        auto values = typical_values();
        values[0] = c.value;
        write_file(scratch.file("raykite.config"), config_text(values));
        const reading r = load(scratch);
        std::string shown = c.shown;
        // Only the case that expects a notice contains the placeholder, so the empty expectation
        // passes through unchanged.
        if (const auto at = shown.find("PATH"); at != std::string::npos) {
            shown.replace(at, 4, scratch.file("raykite.config"));
        }
        EXPECT_EQ(r.shown, shown);
        EXPECT_EQ(r.base_file, forty);
    }
}

TEST(LoadRaykiteSettings, UnreadableValueReadsAsBlankWithANotice) {
    scratch_directory scratch;
    auto values = typical_values();
    values[4] = "1.2.3";    // min_t_s
    values[16] = "x";       // layer
    values[9] = "6000.0m";  // reducing_vel_mps: the letter is inside the field
    write_file(scratch.file("raykite.config"), config_text(values));
    const reading r = load(scratch);
    const std::string file = scratch.file("raykite.config");
    // Notices follow the order of lines in the file, with one for each bad value, and each names
    // the line and its key.
    EXPECT_EQ(r.shown, " load_raykite_settings, no readable value in " + file +
                           " line 5 (min_t_s), read as 0\n" +
                           " load_raykite_settings, no readable value in " + file +
                           " line 10 (reducing_vel_mps), read as 0\n" +
                           " load_raykite_settings, no readable value in " + file +
                           " line 17 (layer), read as 0\n");
    EXPECT_EQ(r.results[4], 0.0f);
    EXPECT_EQ(r.results[9], 0.0f);
    EXPECT_EQ(r.results[16], 0.0f);
    // A good value between the bad ones is still read, so one unreadable field does not abandon
    // the rest.
    EXPECT_EQ(r.results[5], -12000.0f * m2km);
    EXPECT_EQ(lock_files_in(scratch.path()), 0);
}

TEST(LoadRaykiteSettings, PathFieldWithTrailingBlanksAndNoFileChange) {
    scratch_directory scratch;
    const std::string text = config_text(typical_values());
    write_file(scratch.file("raykite.config"), text);
    load(scratch);
    // Loading only reads: the file must match byte for byte afterwards, and the lock must be gone.
    EXPECT_EQ(testing::read_file(scratch.file("raykite.config")), text);
    EXPECT_FALSE(file_exists(scratch.file("raykite.config_locked")));
}

}  // namespace
}  // namespace raykite
