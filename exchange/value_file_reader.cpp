/*
 * Reads one value from an exchange file as a row of a constant table prescribes.
 * take_exchange_value passes the row to the template `take`, which turns it into lock settings and
 * two callbacks for locked_transfer: one decodes the open file, the other prints the notice for a
 * failed open. The type of `result` picks the decode and echo overloads, so a row has to be used
 * with the type its field yields. The rows are constant, and the count of failed opens lives only
 * as long as one call.
 */
#include "exchange/value_file_reader.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "exchange/first_line_value.h"

namespace raykite {
namespace {

using enum value_field;
using enum open_notice_form;
constexpr lock_rule wait = lock_rule::wait;
constexpr lock_rule give_up = lock_rule::give_up;
constexpr echo_rule after_call = echo_rule::after_call;
constexpr echo_rule after_read = echo_rule::after_read;
// `none` already means open_notice_form::none here, through the using declaration above, so the
// echo rule needs another name.
constexpr echo_rule no_echo = echo_rule::none;

// routine, file, field, width, lock rule, lock notice, pause after a failed open, open
// notice with its texts, echo with its text.
constexpr std::array<value_file_rule, 12> rules{{
    {"take_crest_speed", "Vtop", real, 7, wait, "take_crest_speed, locked, try again,read =", true,
     status_and_count, "take_crest_speed, err_msg=", "take_crest_speed, counter=", no_echo, ""},
    {"take_base_speed", "Vbot", real, 7, give_up, "", false, zero,
     "take_base_speed,locked, try again,read =", "", after_call, "take_base_speed, result"},
    {"take_crest_speed_below", "Vtop_lower_layer", real, 7, give_up, "", false, none, "", "",
     no_echo, ""},
    {"take_base_speed_above", "Vbot_upper_layer", real, 7, give_up, "", false, zero,
     "take_base_speed_above,locked, try again,read =", "", no_echo, ""},
    {"take_speed_scale", "VbotNtop_factor", real, 7, wait,
     "take_speed_scale,locked, try again,read =", false, none, "", "", no_echo, ""},
    {"take_speed_step", "Vincrement", real, 5, wait, "take_speed_step,locked, try again,read =",
     false, none, "", "", after_read, "take_speed_step, result"},
    {"take_depth_span", "thickness_m", real, 5, give_up, "", false, zero,
     "take_depth_span,locked,again,read=", "", no_echo, ""},
    {"take_gain_limit", "clip", real, 5, wait, "", true, status, "take_gain_limit, err_msg=", "",
     no_echo, ""},
    {"take_depth_step", "thickness_increment_m", whole_metres, 5, give_up, "", false, zero,
     "take_depth_step,locked, try again,read =", "", after_call, "take_depth_step, result"},
    {"take_stratum_index", "layer", integer, 2, give_up, "", false, zero,
     "take_stratum_index,,locked, try again,read =", "", no_echo, ""},
    {"take_command", "option", integer, 3, wait, "", false, none, "", "", no_echo, ""},
    {"take_flag", "change", yes_flag, 80, wait, "", false, none, "", "", no_echo, ""},
}};

// A float is read as a real field whatever rule.field says; the field kind matters only to the int
// overload, which has two ways to read.
void decode(const value_file_rule& rule, std::FILE* stream, const std::string& inbound,
            float& result) {
    take_real_line(stream, rule.width, rule.routine, inbound, result);
}

void decode(const value_file_rule& rule, std::FILE* stream, const std::string& inbound,
            int& result) {
    // Anything but `integer` falls through to the rounding below, so whole_metres is the field
    // meant there.
    if (rule.field == integer) {
        take_integer_line(stream, rule.width, rule.routine, inbound, result);
        return;
    }
    float metres = std::nanf("");  // stays NaN when nothing is read
    take_real_line(stream, rule.width, rule.routine, inbound, metres);
    if (std::isnan(metres)) return;  // already noted as unreadable
    // std::round takes halves away from zero: the text "25" is read as 2.5 and gives 3.
    const float whole = std::round(metres);
    // 2147483648 is a power of two and so exact as a float, while the largest int is not; hence
    // the strict upper limit. Converting a float outside this range to int is undefined, so the
    // test must come before the cast.
    if (!(whole >= -2147483648.0f && whole < 2147483648.0f)) {
        say_unreadable(rule.routine, inbound);
        return;
    }
    result = static_cast<int>(whole);
}

void decode(const value_file_rule& rule, std::FILE* stream, const std::string& inbound,
            bool& result) {
    // Unlike the number readers, this one assigns `result` in every case: without a line the empty
    // text is compared with "yes" and gives false.
    const std::optional<std::string> line = read_first_line(stream);
    if (!line) say_unreadable(rule.routine, inbound);
    result = trimmed(text_field(line.value_or(""), static_cast<std::size_t>(rule.width))) == "yes";
}

void echo(std::string_view text, float value) { say(text, value); }
void echo(std::string_view text, int value) { say(text, value); }
// No flag is echoed; the overload exists because `take` is compiled for bool too.
void echo(std::string_view, bool) {}

template <class Value>
void take(const value_file_rule& rule, const std::string& inbound, Value& result) {
    exchange_access access;
    access.on_lock = rule.on_lock;
    access.lock_notice = rule.lock_notice;
    access.pause_after_open_failure = rule.pause_after_open_failure;
    // Captured by reference below, so the count carries on over repeated attempts in this call:
    // the first failure prints 1, the second 2.
    int failed_opens = 0;  // in this call
    locked_transfer(
        inbound, access,
        [&](std::FILE* stream) {
            decode(rule, stream, inbound, result);
            // Printed even if the line was unreadable; `result` is then the value it held before.
            if (rule.echo == after_read) echo(rule.echo_text, result);
        },
        [&](int error) {
            // Only the notice is chosen here; whether to try again is left to locked_transfer.
            switch (rule.open_notice) {
                case none:
                    break;
                case zero:
                    say(rule.open_text, 0);
                    break;
                case status:
                    say(rule.open_text, error);
                    break;
                case status_and_count:
                    say(rule.open_text, error);
                    say(rule.count_text, ++failed_opens);
                    break;
            }
        });
    // Reached on every normal return, so after a failed read or lock it shows the value the caller
    // passed in.
    if (rule.echo == after_call) echo(rule.echo_text, result);
}

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const value_file_rule> value_file_rules() { return rules; }

// The name must match exactly. The reference points into the static table, which lets the named
// readers keep it in a static variable and search only once.
const value_file_rule& value_file_rule_of(std::string_view routine) {
    for (const value_file_rule& rule : rules) {
        if (rule.routine == routine) return rule;
    }
    throw raykite_error("no exchange reader is called " + std::string(routine));
}

void take_exchange_value(const value_file_rule& rule, const std::string& inbound, float& result) {
    take(rule, inbound, result);
}

void take_exchange_value(const value_file_rule& rule, const std::string& inbound, int& result) {
    take(rule, inbound, result);
}

void take_exchange_value(const value_file_rule& rule, const std::string& inbound, bool& result) {
    take(rule, inbound, result);
}

}  // namespace raykite
