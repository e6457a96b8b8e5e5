// The one reader of the exchange files that carry a value: each named reader (take_*) is a
// row of the table below, with its file, its field, its lock rule and its texts.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "exchange/locked_transfer.h"

namespace raykite {

enum class value_field {
    real,          // `width` characters with one implied decimal
    integer,       // `width` characters
    whole_metres,  // a real field rounded to the nearest whole number, halves away from 0
    yes_flag,      // true only for "yes" followed by blanks in the first 80 characters
};

// What a reader prints when the exchange file cannot be opened (the lock is released
// first), after which it follows its open rule.
enum class open_notice_form {
    none,
    zero,              // " TEXT 0": the lock step succeeded, so its status is 0 here
    status,            // " TEXT errno"
    status_and_count,  // " TEXT errno", then " COUNT_TEXT n", n failed opens in this call
};

// When a reader echoes the value it holds.
enum class echo_rule {
    none,
    after_call,  // always, once the call is over, whatever happened
    after_read,  // as soon as the value is read, the file still open
};

struct value_file_rule {
    std::string_view routine;  // names the reader in its notices
    std::string_view file;     // the exchange file's name
    value_field field = value_field::real;
    int width = 0;
    lock_rule on_lock = lock_rule::wait;
    std::string_view lock_notice;  // printed with the failed lock's status; empty for none
    bool pause_after_open_failure = false;
    open_notice_form open_notice = open_notice_form::none;
    std::string_view open_text;
    std::string_view count_text;
    echo_rule echo = echo_rule::none;
    std::string_view echo_text;
};

// The rows, one per named reader.
std::span<const value_file_rule> value_file_rules();
// The rule of the reader `routine`; every named reader has one.
const value_file_rule& value_file_rule_of(std::string_view routine);

// Runs `rule` on the exchange file `inbound`. A file with no readable value leaves
// `result` as it was (a flag becomes false) and prints one notice naming the file.
void take_exchange_value(const value_file_rule& rule, const std::string& inbound, float& result);
void take_exchange_value(const value_file_rule& rule, const std::string& inbound, int& result);
void take_exchange_value(const value_file_rule& rule, const std::string& inbound, bool& result);

}  // namespace raykite
