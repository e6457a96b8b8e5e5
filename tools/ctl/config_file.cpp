/*
 * Keeps the settings of raykite.config as a table of keys, layouts and defaults, and turns typed
 * values into the text of the file. A config_values array runs parallel to the table: element i is
 * the formatted field of entry i, so the table order is also the file order. default_config fills
 * such an array, set_config_value replaces one field of it, and config_text joins keys and fields.
 * Both ways of filling pass through field_of; config_text itself checks nothing.
 */
#include "tools/ctl/config_file.h"

#include "project/raykite_error.h"
#include "project/text_field.h"
#include "commands/field_text.h"

namespace raykite::ctl {
namespace {

using enum config_layout;

// A project without traces or picks, a previous model read from raykite.out, and a plot
// window of 0 to 30 km and -0.5 to 5 s reduced by 6 km/s.
constexpr std::array<config_entry, config_lines> entries{{
    {"base_file", text40, "traces.bin"},
    {"pre_digitized_xt_pairs", word, "no"},
    {"data_traces", word, "no"},
    {"clip", real5, "1"},
    {"min_t_s", real10, "0"},
    {"min_x_m", real10, "0"},
    {"data_x_inc_m", real10, "100"},
    {"source_depth_m", real10, "0"},
    {"receiver_depth_m", real10, "0"},
    {"reducing_vel_mps", real10, "6000"},
    {"plot_min_x_m", real10, "0"},
    {"plot_max_x_m", real10, "30000"},
    {"plot_min_t_s", real10, "-0.5"},
    {"plot_max_t_s", real10, "5"},
    {"previous_model", word, "yes"},
    {"new_model", word, "no"},
    {"layer", integer2, "1"},
    {"vtopnbot_factor", real10, "1.05"},
    {"vincrement_mps", real10, "100"},
    {"thickness_increment_m", real10, "100"},
}};

// The two characters of "= " follow the padded key, so a value starts in column 35 + 2 + 1 = 38.
constexpr std::size_t key_columns = 35;

// Checks a typed value against the entry's layout and returns its field. The key travels along as
// `what`, so that an error can name the setting.
std::string field_of(const config_entry& entry, std::string_view value) {
    const std::string what(entry.key);
    switch (entry.layout) {
        case text40:
            // The test for empty comes first because front() must not be called on an empty view.
            if (value.empty() || value.size() > name_width || value.front() == ' ') {
                throw raykite_error(what +
                                    ": a file name of 1 to 40 characters, without "
                                    "leading blanks, not \"" +
                                    std::string(value) + "\"");
            }
            return std::string(value);
        // The match is exact: "Yes" or "y" is refused.
        case word:
            if (value != "yes" && value != "no") {
                throw raykite_error(what + ": yes or no, not \"" + std::string(value) + "\"");
            }
            return std::string(value);
        case real10:
            return real_field_text(parse_real(value, what), config_real, what);
        case real5:
            return real_field_text(parse_real(value, what), short_field, what);
        case integer2:
            return integer_field_text(parse_integer(value, what), 2, what);
    }
    // Every case above returns or throws, so only a value outside the enumeration gets here.
    throw raykite_error(what + ": unknown layout");
}

}  // namespace

std::span<const config_entry> config_entries() { return entries; }

// The defaults are typed values too: "1" for clip still has to become a real of 5 with one
// decimal.
config_values default_config() {
    config_values values;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        values[i] = field_of(entries[i], entries[i].default_value);
    }
    return values;
}

void set_config_value(config_values& values, std::string_view key, std::string_view value) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].key == key) {
            // field_of runs before the assignment, so a value it refuses leaves the old field in
            // place.
            values[i] = field_of(entries[i], value);
            return;
        }
    }
    throw raykite_error("raykite.config has no setting \"" + std::string(key) + "\"");
}

std::string config_text(const config_values& values) {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        text += text_field(entries[i].key, key_columns) + "= " + values[i] + "\n";
    }
    return text;
}

}  // namespace raykite::ctl
