// Values set in an existing configuration: only their fields change.
#include <gtest/gtest.h>

#include <string>

#include "config/config_text.h"
#include "core/raykite_error.h"

namespace raykite {
namespace {

TEST(ConfigTextWith, SetsOnlyTheFieldsNamed) {
    // The text has the layout of a new project's file, so the edits below meet the line positions
    // that the writer itself produces.
    std::string text = config_text(new_project_config());
    // A carriage return on one line, and a note after another's ten columns, stay.
    text.replace(text.find("\nreducing_vel_mps"), 1, "\r\n");
    const std::size_t window_line = text.find("plot_max_t_s");
    const std::size_t line_end = text.find('\n', window_line);
    // Pads the line to 49 characters before adding the note: the value covers offsets 37 to 46 and
    // two blanks follow it. The line must not already be longer than 49, or the unsigned
    // subtraction wraps.
    text.insert(line_end, std::string(window_line + 49 - line_end, ' ') + "kept");
    const std::string changed = config_text_with(
        text, {{"plot_min_x_m", "-2.000"}, {"plot_max_t_s", "0.060"}, {"data_traces", "no"}},
        "raykite.config");
    EXPECT_NE(changed.find("\r\nreducing_vel_mps"), std::string::npos);
    // Every line but the three named is the same text.
    auto line_of = [](const std::string& all, const std::string& key) {
        const std::size_t at = all.find(key);
        return all.substr(at, all.find('\n', at) - at);
    };
    for (const char* key : {"base_file", "clip", "plot_max_x_m", "plot_min_t_s", "layer"}) {
        EXPECT_EQ(line_of(changed, key), line_of(text, key)) << key;
    }
    // Offset 37 is column 38, where values start. The number is right-aligned in ten columns, so
    // 0.060 gets five blanks before it and the note keeps its place.
    EXPECT_EQ(line_of(changed, "plot_max_t_s").substr(37), "     0.060  kept");
    EXPECT_EQ(line_of(changed, "plot_min_x_m").substr(37), "    -2.000");
    // A longer old value leaves nothing behind.
    const std::string shorter = config_text_with(
        config_text_with(text, {{"plot_max_x_m", "123456.789"}}, "c"), {{"plot_max_x_m", "62"}}, "c");
    // 123456.789 fills all ten columns; 62 then gets three decimals and four leading blanks to
    // cover the same width.
    EXPECT_EQ(line_of(shorter, "plot_max_x_m").substr(37), "    62.000");
    // A yes/no value is left-aligned and blank-filled to five characters.
    EXPECT_EQ(line_of(changed, "data_traces").substr(37), "no   ");

    // Messages are matched as substrings, so the second entry only requires that the refusal names
    // the key.
    const std::pair<std::vector<std::pair<std::string, std::string>>, std::string> refused[] = {
        {{{"plot_width", "3"}}, "raykite.config has no setting \"plot_width\""},
        {{{"plot_min_x_m", "far"}}, "plot_min_x_m"},
    };
    for (const auto& [values_set, message] : refused) {
        try {
            config_text_with(text, values_set, "raykite.config");
            ADD_FAILURE() << message;
        } catch (const raykite_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
    try {
        // The line count is checked even when there are no values to set.
        config_text_with("base_file = a\n", {}, "short.config");
        ADD_FAILURE() << "a short file accepted";
    } catch (const raykite_error& error) {
        EXPECT_STREQ(error.what(), "short.config has 1 lines, not the 20 of a raykite configuration");
    }
}

}  // namespace
}  // namespace raykite
