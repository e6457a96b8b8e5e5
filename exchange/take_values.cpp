// The named readers of the exchange files, each one row of the value file reader's table.
#include "exchange/exchange_files.h"
#include "exchange/value_file_reader.h"

namespace raykite {

// "Vtop": waits for its lock, and on a missing file pauses a second, lock released, between
// attempts so that the front end can write it meanwhile.
void take_crest_speed(float& result, const std::string& inbound) {
    static const value_file_rule& rule = value_file_rule_of("take_crest_speed");
    take_exchange_value(rule, inbound, result);
}

// "Vbot": gives up at once on a lock held elsewhere; always ends with the echo of `result`.
void take_base_speed(float& result, const std::string& inbound) {
    static const value_file_rule& rule = value_file_rule_of("take_base_speed");
    take_exchange_value(rule, inbound, result);
}

// "Vtop_lower_layer": gives up at once on a lock held elsewhere; says nothing.
void take_crest_speed_below(float& result, const std::string& inbound) {
    static const value_file_rule& rule = value_file_rule_of("take_crest_speed_below");
    take_exchange_value(rule, inbound, result);
}

// "Vbot_upper_layer": gives up at once on a lock held elsewhere.
void take_base_speed_above(float& result, const std::string& inbound) {
    static const value_file_rule& rule = value_file_rule_of("take_base_speed_above");
    take_exchange_value(rule, inbound, result);
}

// "VbotNtop_factor": waits for its lock.
void take_speed_scale(float& result, const std::string& inbound) {
    static const value_file_rule& rule = value_file_rule_of("take_speed_scale");
    take_exchange_value(rule, inbound, result);
}

// "Vincrement": waits for its lock; echoes `result` as soon as it is read, file still open.
void take_speed_step(float& result, const std::string& inbound) {
    static const value_file_rule& rule = value_file_rule_of("take_speed_step");
    take_exchange_value(rule, inbound, result);
}

// "thickness_m": gives up at once on a lock held elsewhere.
void take_depth_span(float& result, const std::string& inbound) {
    static const value_file_rule& rule = value_file_rule_of("take_depth_span");
    take_exchange_value(rule, inbound, result);
}

// "clip": waits for its lock silently, and on a missing file pauses a second, lock
// released, between attempts so that the front end can write it meanwhile.
void take_gain_limit(float& result, const std::string& inbound) {
    static const value_file_rule& rule = value_file_rule_of("take_gain_limit");
    take_exchange_value(rule, inbound, result);
}

// The thickness step in whole metres ("thickness_increment_m"): the 5-character field with
// one implied decimal of the other real readers ("25" is 2.5, "100.0" is 100.0), rounded to
// the nearest metre with halves away from zero. A value beyond 32 bits counts as unreadable.
// Gives up at once on a lock held elsewhere; always ends with the echo of `result`.
void take_depth_step(int& result, const std::string& inbound) {
    static const value_file_rule& rule = value_file_rule_of("take_depth_step");
    take_exchange_value(rule, inbound, result);
}

// "layer": gives up at once on a lock held elsewhere, so the caller keeps the number it had.
void take_stratum_index(int& result, const std::string& inbound) {
    static const value_file_rule& rule = value_file_rule_of("take_stratum_index");
    take_exchange_value(rule, inbound, result);
}

// "option": waits for its lock silently. An unreadable command leaves `result` as it was;
// the command loop sets it to -1 first, which no command matches.
void take_command(int& result, const std::string& inbound) {
    static const value_file_rule& rule = value_file_rule_of("take_command");
    take_exchange_value(rule, inbound, result);
}

// "change": waits for its lock silently. True only for "yes" followed by nothing but blanks
// in the first 80 characters; a file without any line holds no "yes" either, so it gives
// false, with a notice.
void take_flag(bool& result, const std::string& inbound) {
    static const value_file_rule& rule = value_file_rule_of("take_flag");
    take_exchange_value(rule, inbound, result);
}

}  // namespace raykite
