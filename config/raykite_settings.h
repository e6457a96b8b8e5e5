// The settings of a run, read from "raykite.config" through its layout table, with named
// fields in the program's units (km, s, km/s).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "config/config_layout.h"

namespace raykite {

struct raykite_settings {
    std::string base_file;  // the amplitude file, in its 40-character field
    bool picks_wanted = false;
    bool traces_wanted = false;
    float clip = 0.0f;              // trace amplitude
    float first_time_s = 0.0f;      // time of the first sample
    float first_offset_km = 0.0f;   // offset of the first trace
    float trace_spacing_km = 0.0f;  // offset between traces
    float source_depth_km = 0.0f;
    float receiver_depth_km = 0.0f;
    float vred_kmps = 0.0f;  // reduction velocity; 0 draws unreduced times
    float xmin_km = 0.0f, xmax_km = 0.0f;
    float tmin_s = 0.0f, tmax_s = 0.0f;
    bool previous_model = false;
    bool new_model = false;
    int layer = 0;  // the current layer; -1 for a negative one
    float vtopnbot_factor = 0.0f;
    float vincrement_kmps = 0.0f;
    float thickness_increment_km = 0.0f;
};

// The file as read: base_file and the value of every other line by line number (2..20),
// numbers converted to the program's units, words 1 for "yes" and 0 otherwise.
struct config_values {
    std::string base_file;
    std::array<float, config_line_count + 1> line{};
};

// Reads the whole file under its lock, never waiting for it. Returns nothing, after one
// notice, when the lock is held elsewhere or the file is missing or unreadable; a short
// file or an unreadable value is read as blank with one notice each.
std::optional<config_values> read_config_values(const std::string& inbound);

raykite_settings settings_of(const config_values& values);

// read_config_values and settings_of.
std::optional<raykite_settings> read_raykite_settings(const std::string& inbound);

}  // namespace raykite
