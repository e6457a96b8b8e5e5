// The fixed-column field reader. Input: byte 0 chooses the width (0..79), byte 1 the implied
// decimals (0..5), the rest is the text.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "exchange/fixed_field.h"
#include "fuzz/fuzz_support.h"

namespace {

using raykite::fuzz::check;

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check_real(std::string_view text, int width, int decimals) {
    constexpr float untouched = -1234.5f;
    float value = untouched;
    const bool read = raykite::read_real_field(text, width, decimals, value);
    if (!read) {
        check(same_bits(value, untouched), "a refused real field leaves the value as it was");
    } else {
        check(std::isfinite(value), "a real field reads as a finite number");
    }

    // Only the first `width` characters count, and a shorter text is padded with blanks.
    const std::string cut(text.substr(0, static_cast<std::size_t>(width)));
    const std::string padded = cut + std::string(static_cast<std::size_t>(width), ' ') + "x!";
    float from_padded = untouched;
    const bool read_padded = raykite::read_real_field(padded, width, decimals, from_padded);
    check(read == read_padded && same_bits(value, from_padded),
          "characters past the width and padding blanks change nothing");

    // With a decimal point written, the implied decimals do not matter.
    if (read && cut.find('.') != std::string::npos) {
        float other = untouched;
        check(raykite::read_real_field(text, width, decimals == 0 ? 3 : 0, other) &&
                  same_bits(value, other),
              "a written decimal point overrides the implied decimals");
    }
}

void check_integer(std::string_view text, int width) {
    constexpr int untouched = -777;
    int value = untouched;
    const bool read = raykite::read_integer_field(text, width, value);
    if (!read) {
        check(value == untouched, "a refused integer field leaves the value as it was");
        return;
    }
    // Every whole number is also a real without implied decimals, rounded once.
    float real = 0.0f;
    check(raykite::read_real_field(text, width, 0, real) && real == static_cast<float>(value),
          "a whole number reads as the same real");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int width = data[0] % 80;
    const int decimals = data[1] % 6;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    check_real(text, width, decimals);
    check_integer(text, width);
    return 0;
}
