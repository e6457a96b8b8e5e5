/*
 * Pads, cuts, trims and splits blank-padded text. The functions that return string_view point into
 * the caller's text, which must outlive their results; the padded fields are copies.
 */
#include "core/text_field.h"

#include <algorithm>

namespace raykite {

std::string text_field(std::string_view text, std::size_t width) {
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    return field;
}

bool cuts_text(std::string_view text, std::size_t width) {
    return text.size() > width && text.find_first_not_of(" \t\r", width) != std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string_view stripped(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : trimmed(text.substr(first));
}

std::vector<std::string_view> comma_items(std::string_view text) {
    std::vector<std::string_view> items;
    std::size_t start = 0;
    // For "a,b" start runs 0, 2, 4 and passes the size of 3. The test is <= so that "a," still
    // yields its empty last piece, at start 2.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

std::string join_path(std::string_view directory, std::string_view name, std::size_t width) {
    std::string path(trimmed(directory));
    path += '/';
    path += name;
    return text_field(path, width);
}

}  // namespace raykite
