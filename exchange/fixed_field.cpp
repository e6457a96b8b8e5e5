/*
 * Reads numbers from fixed columns by first removing the blanks and then checking the remaining
 * characters one by one against the allowed form. A real is rebuilt as plain decimal text, with
 * its implied point put in, and converted once by strtof; a whole number is summed digit by digit.
 * Both write `value` only once the whole field has been accepted.
 */
#include "exchange/fixed_field.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace raykite {
namespace {

// The field's characters without blanks.
std::string packed_field(std::string_view text, int width) {
    std::string packed;
    const auto field = text.substr(0, static_cast<std::size_t>(width));
    for (const char c : field) {
        if (c != ' ') packed += c;
    }
    return packed;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool read_real_field(std::string_view text, int width, int decimals, float& value) {
    const std::string packed = packed_field(text, width);
    if (packed.empty()) {
        value = 0.0f;
        return true;
    }
    std::size_t i = 0;
    std::string sign;
    if (packed[i] == '+' || packed[i] == '-') sign = packed[i++];
    std::string whole, fraction;
    bool point = false;
    while (i < packed.size() && is_digit(packed[i])) whole += packed[i++];
    if (i < packed.size() && packed[i] == '.') {
        point = true;
        ++i;
        while (i < packed.size() && is_digit(packed[i])) fraction += packed[i++];
    }
    // A sign or a point alone is no number, but "5." and ".5" are.
    if (whole.empty() && fraction.empty()) return false;
    std::string exponent;
    if (i < packed.size()) {
        const char e = packed[i];
        if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return false;
        ++i;
        if (i < packed.size() && (packed[i] == '+' || packed[i] == '-')) exponent += packed[i++];
        const std::size_t first_digit = i;
        while (i < packed.size() && is_digit(packed[i])) exponent += packed[i++];
        // Refuses an exponent letter without digits ("1E") and anything after the exponent
        // ("1E5x").
        if (i == first_digit || i != packed.size()) return false;
    }
    if (!point) {
        // The implied decimal point sits `decimals` digits from the right.
        if (whole.size() < static_cast<std::size_t>(decimals)) {
            // Zeros on the left supply missing decimals: "5" with two decimals becomes "05", then
            // 0.05.
            whole.insert(0, static_cast<std::size_t>(decimals) - whole.size(), '0');
        }
        fraction = whole.substr(whole.size() - static_cast<std::size_t>(decimals));
        whole.resize(whole.size() - static_cast<std::size_t>(decimals));
    }
    // The implied point is placed before the exponent applies: "35E2" with one decimal is 3.5e2,
    // or 350. A D exponent is written as e, which strtof knows.
    std::string decimal = sign + (whole.empty() ? "0" : whole) + "." + fraction;
    if (!exponent.empty()) decimal += "e" + exponent;
    // strtof rounds the decimal text once, to the nearest single-precision value.
    errno = 0;
    const float parsed = std::strtof(decimal.c_str(), nullptr);
    // Only overflow is refused. A number too small for a float may also set ERANGE, but its
    // rounded result is kept.
    if (errno == ERANGE && (parsed == HUGE_VALF || parsed == -HUGE_VALF)) return false;
    value = parsed;
    return true;
}

bool read_integer_field(std::string_view text, int width, int& value) {
    const std::string packed = packed_field(text, width);
    if (packed.empty()) {
        value = 0;
        return true;
    }
    std::size_t i = 0;
    bool negative = false;
    if (packed[i] == '+' || packed[i] == '-') negative = packed[i++] == '-';
    if (i == packed.size()) return false;
    long long number = 0;
    for (; i < packed.size(); ++i) {
        if (!is_digit(packed[i])) return false;
        // Checked after every digit, so the long long cannot overflow before the limit stops it.
        // The limit applies before the sign, hence -2147483648 is refused too.
        number = number * 10 + (packed[i] - '0');
        // A wide field may hold more digits than the result can.
        if (number > std::numeric_limits<int>::max()) return false;
    }
    value = static_cast<int>(negative ? -number : number);
    return true;
}

}  // namespace raykite
