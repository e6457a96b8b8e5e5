// The settings record and the configuration writer share one layout table: what the writer
// puts on a line is what the reader gives back in the record's field, in km, s and km/s.
#include "config/raykite_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/config_text.h"
#include "core/raykite_error.h"
#include "core/text_field.h"
#include "core/units.h"
#include "tests/common/exchange_scratch.h"

namespace raykite {
namespace {

using testing::captured_terminal;
using testing::scratch_directory;
using testing::write_file;

// Writes the fields as a file, reads it with the real reader and returns the record. The reader
// must stay silent, so a value that it finds unreadable fails here, even if its zero would have
// matched.
raykite_settings read_back(const config_fields& fields) {
    scratch_directory scratch;
    write_file(scratch.file("raykite.config"), config_text(fields));
    captured_terminal terminal;
    const std::optional<raykite_settings> settings =
        read_raykite_settings(text_field(scratch.file("raykite.config"), path_width));
    EXPECT_EQ(terminal.shown(), "");
    EXPECT_TRUE(settings.has_value());
    // The checks above do not end the function, so a default record is returned when there are no
    // settings and the caller's comparisons can still run.
    return settings.value_or(raykite_settings{});
}

TEST(RaykiteSettings, ANewProjectReadsBackInTheProgramsUnits) {
    const raykite_settings s = read_back(new_project_config());
    EXPECT_EQ(s.base_file, text_field("traces.bin", name_width));
    EXPECT_FALSE(s.picks_wanted);
    EXPECT_FALSE(s.traces_wanted);
    EXPECT_EQ(s.clip, 1.0f);
    // The file holds metres, and the same float multiplication is used here as the expected
    // conversion, which allows exact comparison. Times such as tmin_s are compared without
    // scaling.
    EXPECT_EQ(s.trace_spacing_km, 100.0f * m2km);
    EXPECT_EQ(s.vred_kmps, 6000.0f * m2km);
    EXPECT_EQ(s.xmax_km, 30000.0f * m2km);
    EXPECT_EQ(s.tmin_s, -0.5f);
    EXPECT_EQ(s.tmax_s, 5.0f);
    EXPECT_TRUE(s.previous_model);
    EXPECT_FALSE(s.new_model);
    EXPECT_EQ(s.layer, 1);
    EXPECT_EQ(s.vtopnbot_factor, 1.05f);
    EXPECT_EQ(s.vincrement_kmps, 100.0f * m2km);
    EXPECT_EQ(s.thickness_increment_km, 100.0f * m2km);
}

TEST(RaykiteSettings, EachKeyWrittenArrivesInItsNamedField) {
    struct setting_case {
        const char* key;
        const char* value;
        std::function<bool(const raykite_settings&)> arrived;
    };
    // Values differ from a new project's where the test above shows them, such as clip 15 against
    // 1 and layer 7 against 1, so a key that never arrived cannot pass. Whole numbers also test
    // the writer: a bare "216" would be read with three implied decimals as 0.216 m.
    const setting_case cases[] = {
        {"data_traces", "yes", [](const auto& s) { return s.traces_wanted; }},
        {"pre_digitized_xt_pairs", "yes", [](const auto& s) { return s.picks_wanted; }},
        {"clip", "15", [](const auto& s) { return s.clip == 15.0f; }},
        {"min_t_s", "0.25", [](const auto& s) { return s.first_time_s == 0.25f; }},
        {"min_x_m", "216", [](const auto& s) { return s.first_offset_km == 216.0f * m2km; }},
        {"source_depth_m", "50", [](const auto& s) { return s.source_depth_km == 50.0f * m2km; }},
        {"receiver_depth_m", "1200",
         [](const auto& s) { return s.receiver_depth_km == 1200.0f * m2km; }},
        {"plot_min_x_m", "-2000", [](const auto& s) { return s.xmin_km == -2000.0f * m2km; }},
        {"new_model", "yes", [](const auto& s) { return s.new_model; }},
        {"layer", "7", [](const auto& s) { return s.layer == 7; }},
        {"base_file", "gather.bin",
         [](const auto& s) { return s.base_file == text_field("gather.bin", name_width); }},
    };
    for (const setting_case& c : cases) {
        // Starts afresh for each case, so only one key differs from a new project and no earlier
        // case can hide a failure.
        config_fields fields = new_project_config();
        set_config_value(fields, c.key, c.value);
        EXPECT_TRUE(c.arrived(read_back(fields))) << c.key << "=" << c.value;
    }
}

TEST(RaykiteSettings, TheWriterRefusesUnknownKeysAndValuesItsLineCannotHold) {
    config_fields fields = new_project_config();
    // The known key is plot_max_x_m, so the kilometre spelling is refused as unknown.
    EXPECT_THROW(set_config_value(fields, "plot_max_x_km", "30"), raykite_error);
    EXPECT_THROW(set_config_value(fields, "data_traces", "maybe"), raykite_error);
    // Layer has two characters and clip five. Without these refusals the reader would cut the
    // values, turning layer 123 into 12.
    EXPECT_THROW(set_config_value(fields, "layer", "123"), raykite_error);
    EXPECT_THROW(set_config_value(fields, "clip", "123456"), raykite_error);
    // A refused value must leave the fields as they were, so checks have to come before any
    // change.
    EXPECT_EQ(fields, new_project_config());
}

TEST(RaykiteSettings, AMissingFileGivesNoSettings) {
    scratch_directory scratch;
    captured_terminal terminal;
    EXPECT_FALSE(read_raykite_settings(text_field(scratch.file("raykite.config"), path_width)));
    // The errno at the end of the notice is left out of the match; the empty optional is what
    // tells the caller that nothing was read.
    EXPECT_NE(terminal.shown().find("load_raykite_settings,locked,try again,ready="),
              std::string::npos);
}

}  // namespace
}  // namespace raykite
