#include "core/text_field.h"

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

std::string join_path(std::string_view directory, std::string_view name, std::size_t width) {
    std::string path(trimmed(directory));
    path += '/';
    path += name;
    return text_field(path, width);
}

}  // namespace raykite
