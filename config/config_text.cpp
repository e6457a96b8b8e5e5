/*
 * Turns typed settings into the text of a configuration, either a new one or an existing one with
 * some values replaced. Both ways go through field_of, which checks a value against its line's
 * form and returns the field text, or throws with the key in the message. For a new file the
 * fields are gathered first, by new_project_config and set_config_value, and config_text then
 * joins them; config_text_with works directly on the old text.
 */
#include "config/config_text.h"

#include <algorithm>

#include "core/raykite_error.h"
#include "core/text_field.h"
#include "exchange/field_text.h"

namespace raykite {
namespace {

// The result is not padded here for names and words. A name's leading blank is refused, while
// blanks inside or after it pass and count towards its length.
std::string field_of(const config_line& entry, std::string_view value) {
    const std::string what(entry.key);
    switch (entry.form) {
        case config_form::text_40:
            if (value.empty() || value.size() > name_width || value.front() == ' ') {
                throw raykite_error(what +
                                    ": a file name of 1 to 40 characters, without "
                                    "leading blanks, not \"" +
                                    std::string(value) + "\"");
            }
            return std::string(value);
        case config_form::word:
            if (value != "yes" && value != "no") {
                throw raykite_error(what + ": yes or no, not \"" + std::string(value) + "\"");
            }
            return std::string(value);
        case config_form::real_10_3:
            return real_field_text(parse_real(value, what), config_real_field, what);
        case config_form::real_5_1:
            return real_field_text(parse_real(value, what), short_field, what);
        case config_form::integer_2:
            return integer_field_text(parse_integer(value, what), 2, what);
    }
    throw raykite_error(what + ": unknown layout");
}

}  // namespace

config_fields new_project_config() {
    config_fields fields;
    for (const config_line& entry : config_layout()) {
        fields[entry.line - 1] = field_of(entry, entry.new_project_value);
    }
    return fields;
}

void set_config_value(config_fields& fields, std::string_view key, std::string_view value) {
    const config_line* entry = find_config_line(key);
    if (entry == nullptr) {
        throw raykite_error("raykite.config has no setting \"" + std::string(key) + "\"");
    }
    // field_of runs before the assignment, so a refused value leaves the earlier field in place.
    fields[entry->line - 1] = field_of(*entry, value);
}

std::string config_text_with(std::string_view text,
                             const std::vector<std::pair<std::string, std::string>>& values,
                             const std::string& file) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        // A last line without a newline ends at the end of the text, and a final newline starts no
        // extra empty line: both "a\nb" and "a\nb\n" give two lines.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // More than 20 lines are accepted, and the extra ones are copied through unchanged.
    if (lines.size() < static_cast<std::size_t>(config_line_count)) {
        throw raykite_error(file + " has " + std::to_string(lines.size()) +
                            " lines, not the 20 of a raykite configuration");
    }
    // The line to change is chosen by the key's number in the table; the key written in the text
    // itself is not looked at. When a key comes twice, the later value wins.
    for (const auto& [key, value] : values) {
        const config_line* entry = find_config_line(key);
        if (entry == nullptr) {
            throw raykite_error("raykite.config has no setting \"" + key + "\"");
        }
        // The whole width the reader reads, so that nothing of a longer old value stays:
        // numbers to the right, words and names to the left.
        std::string field = field_of(*entry, value);
        const std::size_t width = entry->form == config_form::real_10_3 ? 10
                                  : entry->form == config_form::real_5_1 ? 5
                                  : entry->form == config_form::integer_2 ? 2
                                  : entry->form == config_form::word      ? 5
                                                                          : name_width;
        const bool number = entry->form != config_form::word && entry->form != config_form::text_40;
        // For example, "no" gets three blanks after it and so covers an old "yes" completely,
        // while a real of 8 characters in a field of 10 gets two blanks in front.
        if (field.size() < width) field.insert(number ? 0 : field.size(), width - field.size(), ' ');
        std::string& line = lines[static_cast<std::size_t>(entry->line - 1)];
        const bool carriage_return = !line.empty() && line.back() == '\r';
        // The carriage return is taken off first and put back last, so that padding a short line
        // cannot leave it in the middle.
        if (carriage_return) line.pop_back();
        const std::size_t at = config_value_column - 1;
        // Column 38 is index 37, so a real of 10 needs a line of at least 47 characters. Whatever
        // follows the field on a longer line stays.
        if (line.size() < at + field.size()) line.resize(at + field.size(), ' ');
        line.replace(at, field.size(), field);
        if (carriage_return) line += '\r';
    }
    std::string result;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        result += lines[k];
        // The last line gets a newline only if the text had one. back() is never reached on an
        // empty text, which has already been refused for its line count.
        if (k + 1 < lines.size() || text.back() == '\n') result += '\n';
    }
    return result;
}

std::string config_text(const config_fields& fields) {
    std::string text;
    for (const config_line& entry : config_layout()) {
        // The 35 columns of the key and the two characters of "= " put the value at column 38,
        // where config_text_with also writes it.
        text += text_field(entry.key, config_key_columns) + "= " + fields[entry.line - 1] + "\n";
    }
    return text;
}

}  // namespace raykite
