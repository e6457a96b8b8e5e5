// "raykite.config": 20 lines in a fixed order, each with its key in columns 1-35 (ignored),
// "=" in column 36, a blank in 37 and the value from column 38 in the layout of its line.
// The whole file is read under its lock in one call; the lock is never waited for: a lock
// held elsewhere, a missing file or one that cannot be read gives the one notice and leaves
// both outputs untouched.
//
// Not covered by the file's own rules, and decided here: a file of fewer than 20 lines reads
// its missing lines as empty (0.0, not "yes") with one notice giving the count, and a value
// field holding no valid number reads as blank (0) with one notice naming the line and key.
#include "config/raykite_settings.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "core/terminal.h"
#include "core/text_field.h"
#include "exchange/fixed_field.h"
#include "exchange/locked_transfer.h"

namespace raykite {
namespace {

// Columns 38 onward of a line; a shorter line gives an empty (all-blank) field.
std::string_view value_field(std::string_view line) {
    return line.size() < config_value_column ? std::string_view{}
                                             : line.substr(config_value_column - 1);
}

// The value of one numeric or word line; false when its field holds no valid number.
bool decode(const config_line& setting, std::string_view field, float& result) {
    switch (setting.form) {
        case config_form::word:
            result = text_field(field, 5) == "yes  " ? 1.0f : 0.0f;
            return true;
        case config_form::integer_2: {
            int number = 0;
            if (!read_integer_field(field, 2, number)) return false;
            const auto layer = static_cast<std::int16_t>(number);
            result = layer >= 0 ? static_cast<float>(layer) : -1.0f;
            return true;
        }
        case config_form::real_5_1:
        case config_form::real_10_3: {
            float value = 0.0f;
            const bool read = setting.form == config_form::real_5_1
                                  ? read_real_field(field, 5, 1, value)
                                  : read_real_field(field, 10, 3, value);
            if (!read) return false;
            result = setting.to_program != 1.0f ? value * setting.to_program : value;
            return true;
        }
        case config_form::text_40:
            break;
    }
    return false;
}

bool yes(float word) { return static_cast<int>(word) == 1; }

}  // namespace

std::optional<config_values> read_config_values(const std::string& inbound) {
    constexpr std::string_view notice = "load_raykite_settings,locked,try again,ready=";
    exchange_access access;
    access.on_lock = lock_rule::give_up;
    access.lock_notice = notice;
    access.on_open = open_rule::give_up;
    access.follow_link = true;  // a project file, not an exchange file
    const std::string file(trimmed(std::string_view(inbound).substr(0, exchange_path_width)));

    std::optional<config_values> values;
    const auto read_settings = [&](std::FILE* stream) {
        std::array<std::string, config_line_count> lines;
        int lines_read = 0;
        while (lines_read < config_line_count) {
            std::optional<std::string> line = read_first_line(stream);
            if (!line) break;
            lines[lines_read++] = std::move(*line);
        }
        // A file that opens but cannot be read is unreadable like a missing one.
        if (std::ferror(stream)) {
            say(notice, errno != 0 ? errno : EIO);
            return;
        }
        if (lines_read < config_line_count) {
            say("load_raykite_settings, fewer than 20 lines in " + file + ", lines=", lines_read);
        }
        config_values& read = values.emplace();
        read.base_file = text_field(value_field(lines[0]), name_width);
        if (cuts_text(value_field(lines[0]), name_width)) {
            say("load_raykite_settings, base_file in " + file + " holds at most " +
                std::to_string(name_width) + " characters: read as " +
                std::string(trimmed(read.base_file)));
        }
        if (trimmed(read.base_file).empty()) say("load_raykite_settings, base_file missing:");
        for (const config_line& setting : config_layout().subspan<1>()) {
            float& value = read.line[setting.line];
            if (!decode(setting, value_field(lines[setting.line - 1]), value)) {
                decode(setting, {}, value);
                say("load_raykite_settings, no readable value in " + file + " line " +
                    std::to_string(setting.line) + " (" + std::string(setting.key) +
                    "), read as 0");
            }
        }
    };
    locked_transfer(inbound, access, read_settings, [&](int status) { say(notice, status); });
    return values;
}

raykite_settings settings_of(const config_values& values) {
    const auto& line = values.line;
    raykite_settings settings;
    settings.base_file = values.base_file;
    settings.picks_wanted = yes(line[2]);
    settings.traces_wanted = yes(line[3]);
    settings.clip = line[4];
    settings.first_time_s = line[5];
    settings.first_offset_km = line[6];
    settings.trace_spacing_km = line[7];
    settings.source_depth_km = line[8];
    settings.receiver_depth_km = line[9];
    settings.vred_kmps = line[10];
    settings.xmin_km = line[11];
    settings.xmax_km = line[12];
    settings.tmin_s = line[13];
    settings.tmax_s = line[14];
    settings.previous_model = yes(line[15]);
    settings.new_model = yes(line[16]);
    settings.layer = static_cast<int>(line[17]);
    settings.vtopnbot_factor = line[18];
    settings.vincrement_kmps = line[19];
    settings.thickness_increment_km = line[20];
    return settings;
}

std::optional<raykite_settings> read_raykite_settings(const std::string& inbound) {
    const std::optional<config_values> values = read_config_values(inbound);
    if (!values) return std::nullopt;
    return settings_of(*values);
}

}  // namespace raykite
