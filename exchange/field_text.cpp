/*
 * Turns numbers into text for fixed-width fields and whole strings into numbers. For a real value,
 * candidate spellings are tried in order and each one that fits is read back with the field's own
 * reader, so the choice rests on the value a reader gets. Integers take the same round trip with a
 * single spelling. Failures are thrown as raykite_error, with the caller's `what` opening the
 * message.
 */
#include "exchange/field_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/raykite_error.h"
#include "exchange/fixed_field.h"

namespace raykite {
namespace {

std::string printed(const char* format, int precision, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, precision, value);
    return buffer;
}

// "1.5E+04" as "1.5E4", and a mantissa without a point given one ("2E+04" as "2.E4"), so
// that the exponent costs as few characters as possible and the point is always there.
std::string compact_exponent(const std::string& text) {
    // Relies on an E being there, as "%.*E" gives for a finite value. strtol reads "+04" as 4 and
    // "-03" as -3, which drops the plus sign and leading zeros.
    const auto e = text.find('E');
    std::string mantissa = text.substr(0, e);
    if (mantissa.find('.') == std::string::npos) mantissa += '.';
    const long exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
    return mantissa + "E" + std::to_string(exponent);
}

// Every text that could stand for `value`, most readable first: fixed point with as many
// decimals as the field implies, then with 1 to 8 decimals, a bare trailing point, then
// exponent forms with growing mantissas.
std::vector<std::string> candidate_texts(double value, int decimals) {
    // The order matters: real_field_text returns the first exact match, and of equally close texts
    // it keeps the earlier.
    std::vector<std::string> texts{printed("%.*f", decimals, value)};
    for (int d = 1; d <= 8; ++d) texts.push_back(printed("%.*f", d, value));
    texts.push_back(printed("%.*f", 0, value) + ".");
    for (int k = 0; k <= 8; ++k) texts.push_back(compact_exponent(printed("%.*E", k, value)));
    return texts;
}

}  // namespace

std::string real_field_text(double value, real_field field, std::string_view what) {
    const std::string name(what);
    if (!std::isfinite(value)) throw raykite_error(name + ": not a finite number");
    // Compared as float because the reader yields a float; against the double, a text such as
    // "0.1" would never match exactly.
    const float target = static_cast<float>(value);
    // Half a unit of the last decimal the field implies, plus the float's own rounding.
    const float tolerance = 0.5f * std::pow(10.0f, static_cast<float>(-field.decimals)) +
                            std::fabs(target) * std::numeric_limits<float>::epsilon();
    std::string best;
    float best_error = std::numeric_limits<float>::infinity();
    for (const std::string& text : candidate_texts(value, field.decimals)) {
        if (text.size() > static_cast<std::size_t>(field.width)) continue;
        float back = 0.0f;
        if (!read_real_field(text, field.width, field.decimals, back)) continue;
        const float error = std::fabs(back - target);
        if (error == 0.0f) return text;
        if (error < best_error) {
            best = text;
            best_error = error;
        }
    }
    // With width 7 and one decimal, 12345.67 becomes "12345.7": 0.03 off, within about 0.05.
    // 1234567 gets no closer than "1.235E6", some 433 off, and is refused.
    if (best.empty() || best_error > tolerance) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "%.10g", value);
        throw raykite_error(name + ": " + shown + " does not fit its field of " +
                            std::to_string(field.width) + " characters");
    }
    return best;
}

std::string integer_field_text(long value, int width, std::string_view what) {
    const std::string text = std::to_string(value);
    int back = 0;
    // Reading back into an int also refuses a long beyond int's range, even where the width would
    // hold its digits.
    if (text.size() > static_cast<std::size_t>(width) || !read_integer_field(text, width, back) ||
        back != value) {
        throw raykite_error(std::string(what) + ": " + text + " does not fit its field of " +
                            std::to_string(width) + " characters");
    }
    return text;
}

double parse_real(std::string_view text, std::string_view what) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const char* start = text.data();
    // from_chars takes no leading plus, so one is skipped here.
    if (start != end && *start == '+') ++start;
    const auto [stop, status] = std::from_chars(start, end, value);
    // Only a text that is a number to its end, such as "1e999", gets this message; "1e999x" falls
    // through to the next check.
    if (!text.empty() && status == std::errc::result_out_of_range && stop == end) {
        throw raykite_error(std::string(what) + ": \"" + std::string(text) +
                            "\" is out of range of a double");
    }
    // from_chars accepts "inf" and "nan", hence the isfinite test.
    if (text.empty() || status != std::errc{} || stop != end || !std::isfinite(value)) {
        throw raykite_error(std::string(what) + ": \"" + std::string(text) + "\" is not a number");
    }
    return value;
}

long parse_integer(std::string_view text, std::string_view what) {
    long value = 0;
    const char* end = text.data() + text.size();
    const char* start = text.data();
    if (start != end && *start == '+') ++start;
    const auto [stop, status] = std::from_chars(start, end, value);
    // "1.5" stops at the point and is refused; so is a number too large for a long, with the same
    // message.
    if (text.empty() || status != std::errc{} || stop != end) {
        throw raykite_error(std::string(what) + ": \"" + std::string(text) +
                            "\" is not a whole number");
    }
    return value;
}

}  // namespace raykite
