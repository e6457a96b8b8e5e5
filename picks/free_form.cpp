#include "picks/free_form.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace raykite {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Characters that end a value: a separator or the slash that ends the list.
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

// Moves `i` past blanks.
void skip_blanks(std::string_view text, std::size_t& i) {
    while (i < text.size() && is_blank(text[i])) ++i;
}

// The value starting at `i`, up to the next separator or slash; `i` moves past it.
std::string_view next_value(std::string_view text, std::size_t& i) {
    const std::size_t first = i;
    while (i < text.size() && !ends_value(text[i])) ++i;
    return text.substr(first, i - first);
}

}  // namespace

bool read_free_real(std::string_view text, float& value) {
    std::size_t i = 0;
    std::string decimal;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) decimal += text[i++];
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) {
        decimal += text[i++];
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        decimal += text[i++];
        while (i < text.size() && is_digit(text[i])) {
            decimal += text[i++];
            ++digits;
        }
    }
    if (digits == 0) return false;
    if (i < text.size()) {
        const char e = text[i++];
        if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return false;
        decimal += 'e';
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) decimal += text[i++];
        const std::size_t first_digit = i;
        while (i < text.size() && is_digit(text[i])) decimal += text[i++];
        if (i == first_digit || i != text.size()) return false;
    }
    // strtof rounds the decimal text once, to the nearest float.
    errno = 0;
    const float parsed = std::strtof(decimal.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(parsed)) return false;
    value = parsed;
    return true;
}

bool read_pick_line(std::string_view line, float& x, float& t, std::size_t columns) {
    const std::string_view field = line.substr(0, columns);
    std::size_t i = 0;
    skip_blanks(field, i);
    float first = 0.0f;
    if (!read_free_real(next_value(field, i), first)) return false;
    // One separator: blanks, or one comma with or without blanks around it.
    const std::size_t separator_start = i;
    skip_blanks(field, i);
    if (i < field.size() && field[i] == ',') {
        ++i;
        skip_blanks(field, i);
    }
    if (i == separator_start) return false;
    float second = 0.0f;
    if (!read_free_real(next_value(field, i), second)) return false;
    x = first;
    t = second;
    return true;
}

}  // namespace raykite
