// Readers of the exchange files the front end writes, and the writer of the change flag.
// Each runs the whole lock protocol in one call; none reports success to its caller. A
// first line that holds no value for its field, or a file without a line, leaves `result`
// as it was and prints one notice naming the file (take_flag then gives false: no "yes").
#pragma once

#include <string>

namespace raykite {

// Real fields of 7 characters with one implied decimal, m/s or no unit.
void take_crest_speed(float& result, const std::string& inbound);        // "Vtop"; waits
void take_base_speed(float& result, const std::string& inbound);         // "Vbot"; gives up
void take_crest_speed_below(float& result, const std::string& inbound);  // "Vtop_lower_layer"
void take_base_speed_above(float& result, const std::string& inbound);   // "Vbot_upper_layer"
void take_speed_scale(float& result, const std::string& inbound);        // "VbotNtop_factor"
// Real fields of 5 characters with one implied decimal.
void take_speed_step(float& result, const std::string& inbound);  // "Vincrement", m/s
void take_depth_span(float& result, const std::string& inbound);  // "thickness_m", m
void take_gain_limit(float& result, const std::string& inbound);  // "clip"
void take_depth_step(int& result, const std::string& inbound);    // whole metres
// Integer fields.
void take_stratum_index(int& result, const std::string& inbound);  // "layer", 2 characters
void take_command(int& result, const std::string& inbound);        // "option", 3 characters
// The change flag.
void take_flag(bool& result, const std::string& inbound);
void put_flag(const std::string& yes_or_no, const std::string& outbound);

}  // namespace raykite
