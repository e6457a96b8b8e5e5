/*
 * Holds the configuration's lines as a compile-time table and gives access to it as a whole or by
 * key. The table lives for the whole run, so the span and the pointers handed out stay valid and
 * can be kept.
 */
#include "config/config_layout.h"

#include <array>

#include "core/units.h"

namespace raykite {
namespace {

using enum config_form;

// The last column is text in the file's unit, and new_project_config puts it through the same
// checks as typed values, so a default that does not fit its form makes that call throw.
constexpr std::array<config_line, config_line_count> lines{{
    {1, "base_file", text_40, "", 1.0f, "traces.bin"},
    {2, "pre_digitized_xt_pairs", word, "", 1.0f, "no"},
    {3, "data_traces", word, "", 1.0f, "no"},
    {4, "clip", real_5_1, "", 1.0f, "1"},
    {5, "min_t_s", real_10_3, "s", 1.0f, "0"},
    {6, "min_x_m", real_10_3, "m", m2km, "0"},
    {7, "data_x_inc_m", real_10_3, "m", m2km, "100"},
    {8, "source_depth_m", real_10_3, "m", m2km, "0"},
    {9, "receiver_depth_m", real_10_3, "m", m2km, "0"},
    {10, "reducing_vel_mps", real_10_3, "m/s", m2km, "6000"},
    {11, "plot_min_x_m", real_10_3, "m", m2km, "0"},
    {12, "plot_max_x_m", real_10_3, "m", m2km, "30000"},
    {13, "plot_min_t_s", real_10_3, "s", 1.0f, "-0.5"},
    {14, "plot_max_t_s", real_10_3, "s", 1.0f, "5"},
    {15, "previous_model", word, "", 1.0f, "yes"},
    {16, "new_model", word, "", 1.0f, "no"},
    {17, "layer", integer_2, "", 1.0f, "1"},
    {18, "vtopnbot_factor", real_10_3, "", 1.0f, "1.05"},
    {19, "vincrement_mps", real_10_3, "m/s", m2km, "100"},
    {20, "thickness_increment_m", real_10_3, "m", m2km, "100"},
}};

constexpr bool numbered_in_order() {
    for (int k = 0; k < config_line_count; ++k) {
        if (lines[k].line != k + 1) return false;
    }
    return true;
}
static_assert(numbered_in_order());

}  // namespace

std::span<const config_line, config_line_count> config_layout() { return lines; }

// The match is exact, including case, and the key must come without its padding blanks.
const config_line* find_config_line(std::string_view key) {
    for (const config_line& entry : lines) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

}  // namespace raykite
