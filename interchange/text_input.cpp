/*
 * Loads a text file whole, cuts text into lines and fields, turns fields into numbers and words
 * the refusals. Lines and fields are views into the caller's text, not copies, so that text must
 * outlive them. A field counts as a number only if all of it is one.
 */
#include "interchange/text_input.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <charconv>
#include <cstring>
#include <fstream>

#include "core/raykite_error.h"
#include "core/text_field.h"

namespace raykite {
namespace {

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
    if (text.empty()) return false;
    // from_chars takes no leading plus sign; a written "+1.5" is an ordinary number here.
    if (text.front() == '+') text.remove_prefix(1);
    // Read into a local first, so the caller's value is unchanged when the text is refused.
    Number read{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    // Anything left over makes the text no number: "1.5km" stops at the k.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    value = read;
    return true;
}

}  // namespace

std::string read_text_file(const std::string& path, std::size_t limit_bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw raykite_error(path + ": cannot be opened (" + std::strerror(errno) + ")");
    std::string text;
    char buffer[1 << 16];
    // The last read usually comes up short and fails, but gcount still tells how many bytes it
    // got; without that test the end of the file would be lost.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        // Tested after each block, so an oversized file is given up soon after the limit and not
        // loaded in full.
        if (text.size() > limit_bytes) {
            throw raykite_error(path + ": larger than " + std::to_string(limit_bytes >> 20) +
                                " MB, not a text table");
        }
    }
    // Reaching the end of the file does not set bad, so this catches real read errors only.
    if (file.bad()) throw raykite_error(path + ": cannot be read");
    return text;
}

std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Needed for a last line without a newline: npos + 1 wraps to 0, nothing would be removed
        // and the loop would not end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> line_fields(std::string_view line, bool comma) {
    std::vector<std::string_view> fields;
    constexpr std::string_view blanks = " \t";
    if (comma) {
        for (const std::string_view field : comma_items(line)) {
            const std::size_t first = field.find_first_not_of(blanks);
            // A blank item stays as an empty field, so the items after it keep their column.
            fields.push_back(first == std::string_view::npos
                                 ? std::string_view()
                                 : field.substr(first, field.find_last_not_of(blanks) - first + 1));
        }
        return fields;
    }
    std::size_t at = line.find_first_not_of(blanks);
    while (at != std::string_view::npos) {
        const std::size_t end = line.find_first_of(blanks, at);
        // For the last field end is npos: substr clips the length, and the next search finds
        // nothing and ends the loop.
        fields.push_back(line.substr(at, end - at));
        at = line.find_first_not_of(blanks, end);
    }
    return fields;
}

bool parse_float(std::string_view text, float& value) { return parse_number(text, value); }

bool parse_double(std::string_view text, double& value) { return parse_number(text, value); }

// Expects text that parse_float has refused, since a value that fits would be called out of range.
// Parsing again as a double tells the cases apart: "1e50" is too large, "1e-50" too small and
// "abc" no number.
std::string not_a_float(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double wide = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), wide);
    if (error == std::errc() && end == text.data() + text.size() && std::isfinite(wide) &&
        wide != 0.0) {
        char limit[32];
        if (std::fabs(wide) < std::numeric_limits<float>::min()) {
            std::snprintf(limit, sizeof limit, "%g",
                          static_cast<double>(std::numeric_limits<float>::min()));
            return quoted(text) +
                   " is too small for a float (magnitude 0 or at least " + limit + ")";
        }
        std::snprintf(limit, sizeof limit, "%g",
                      static_cast<double>(std::numeric_limits<float>::max()));
        return quoted(text) + " is out of range of a float (magnitude at most " +
               limit + ")";
    }
    return quoted(text) + " is not a number";
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return out;
}

// Throws on every call, and callers count on that: the code after it uses the value as checked.
void refuse_line(const std::string& source, std::size_t line_number, const std::string& what) {
    throw raykite_error(source + ":" + std::to_string(line_number) + ": " + what);
}

}  // namespace raykite
