// "raykite.config": 20 lines in a fixed order, each with its key in columns 1-35 (ignored),
// "=" in column 36, a blank in 37 and the value from column 38 in the layout of its line.
// The whole file is read under its lock in one call; the lock is never waited for: a lock
// held elsewhere, a missing file or one that cannot be read gives the one notice and leaves
// both outputs untouched.
//
// Not covered by the file's own rules, and decided here: a file of fewer than 20 lines reads
// its missing lines as empty (0.0, not "yes") with one notice giving the count, and a value
// field holding no valid number reads as blank (0) with one notice naming the line and key.
#include "config/load_raykite_settings.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "core/terminal.h"
#include "core/text_field.h"
#include "exchange/fixed_field.h"
#include "exchange/locked_transfer.h"

namespace raykite {
namespace {

constexpr int line_count = 20;
constexpr std::size_t value_column = 38;
constexpr float m2km = 0.001f;  // m to km, m/s to km/s

enum class layout { text_40, word, real_5_1, real_10_3, integer_2 };

struct setting_line {
    std::string_view key;
    layout form;
    bool metres = false;  // result = value * m2km
};

// Line k of the file is element k-1; result k-1 comes from line k (line 1 is base_file).
constexpr std::array<setting_line, line_count> setting_lines = {{
    {"base_file", layout::text_40},
    {"pre_digitized_xt_pairs", layout::word},
    {"data_traces", layout::word},
    {"clip", layout::real_5_1},
    {"min_t_s", layout::real_10_3},
    {"min_x_m", layout::real_10_3, true},
    {"data_x_inc_m", layout::real_10_3, true},
    {"source_depth_m", layout::real_10_3, true},
    {"receiver_depth_m", layout::real_10_3, true},
    {"reducing_vel_mps", layout::real_10_3, true},
    {"plot_min_x_m", layout::real_10_3, true},
    {"plot_max_x_m", layout::real_10_3, true},
    {"plot_min_t_s", layout::real_10_3},
    {"plot_max_t_s", layout::real_10_3},
    {"previous_model", layout::word},
    {"new_model", layout::word},
    {"layer", layout::integer_2},
    {"vtopnbot_factor", layout::real_10_3},
    {"vincrement_mps", layout::real_10_3, true},
    {"thickness_increment_m", layout::real_10_3, true},
}};

// Columns 38 onward of a line; a shorter line gives an empty (all-blank) field.
std::string_view value_field(std::string_view line) {
    return line.size() < value_column ? std::string_view{} : line.substr(value_column - 1);
}

// The result of one numeric or word line; false when its field holds no valid number.
bool decode(const setting_line& setting, std::string_view field, float& result) {
    switch (setting.form) {
        case layout::word:
            result = text_field(field, 5) == "yes  " ? 1.0f : 0.0f;
            return true;
        case layout::integer_2: {
            int number = 0;
            if (!read_integer_field(field, 2, number)) return false;
            const auto layer = static_cast<std::int16_t>(number);
            result = layer >= 0 ? static_cast<float>(layer) : -1.0f;
            return true;
        }
        case layout::real_5_1:
        case layout::real_10_3: {
            float value = 0.0f;
            const bool read = setting.form == layout::real_5_1
                                  ? read_real_field(field, 5, 1, value)
                                  : read_real_field(field, 10, 3, value);
            if (!read) return false;
            result = setting.metres ? value * m2km : value;
            return true;
        }
        case layout::text_40:
            break;
    }
    return false;
}

}  // namespace

void load_raykite_settings(std::string& base_file, settings_results& results,
                           const std::string& inbound) {
    constexpr std::string_view notice = "load_raykite_settings,locked,try again,ready=";
    exchange_access access;
    access.on_lock = lock_rule::give_up;
    access.lock_notice = notice;
    access.on_open = open_rule::give_up;
    access.follow_link = true;  // a project file, not an exchange file
    const std::string file(trimmed(std::string_view(inbound).substr(0, exchange_path_width)));

    const auto read_settings = [&](std::FILE* stream) {
        std::array<std::string, line_count> lines;
        int lines_read = 0;
        while (lines_read < line_count && read_first_line(stream, lines[lines_read])) {
            ++lines_read;
        }
        // A file that opens but cannot be read is unreadable like a missing one.
        if (std::ferror(stream)) {
            say(notice, errno != 0 ? errno : EIO);
            return;
        }
        if (lines_read < line_count) {
            say("load_raykite_settings, fewer than 20 lines in " + file + ", lines=", lines_read);
        }
        base_file = text_field(value_field(lines[0]), name_width);
        if (trimmed(base_file).empty()) say("load_raykite_settings, base_file missing:");
        for (int k = 1; k < line_count; ++k) {
            const setting_line& setting = setting_lines[k];
            if (!decode(setting, value_field(lines[k]), results[k])) {
                decode(setting, {}, results[k]);
                say("load_raykite_settings, no readable value in " + file + " line " +
                    std::to_string(k + 1) + " (" + std::string(setting.key) + "), read as 0");
            }
        }
    };
    locked_transfer(inbound, access, read_settings, [&](int status) { say(notice, status); });
}

}  // namespace raykite
