#include "config/config_text.h"

#include "core/raykite_error.h"
#include "core/text_field.h"
#include "exchange/field_text.h"

namespace raykite {
namespace {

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
    fields[entry->line - 1] = field_of(*entry, value);
}

std::string config_text(const config_fields& fields) {
    std::string text;
    for (const config_line& entry : config_layout()) {
        text += text_field(entry.key, config_key_columns) + "= " + fields[entry.line - 1] + "\n";
    }
    return text;
}

}  // namespace raykite
