#include "core/terminal.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/raykite_error.h"

namespace raykite {

// Appends to the open transcript, if any.
void record(std::string_view bytes, bool refusal);

namespace {

// The terminal itself is one per process, and so is the transcript that copies it.
terminal_transcript* open_transcript = nullptr;

void copy_to_transcript(std::string_view text, std::string_view number) {
    if (open_transcript == nullptr) return;
    record(" ", false);
    record(text, false);
    if (!number.empty()) {
        record(" ", false);
        record(number, false);
    }
    record("\n", false);
}

// Written piece by piece into stdout's own buffer: a line costs no allocation, so the
// picture's notice line can be printed at every redraw.
void write_line(std::string_view text, std::string_view number) {
    std::fputc(' ', stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!number.empty()) {
        std::fputc(' ', stdout);
        std::fwrite(number.data(), 1, number.size(), stdout);
    }
    std::fputc('\n', stdout);
    // The front end and the tests read the terminal while the program runs.
    std::fflush(stdout);
    copy_to_transcript(text, number);
}

}  // namespace

void record(std::string_view bytes, bool refusal) {
    if (open_transcript == nullptr) return;
    open_transcript->text_.append(bytes);
    if (refusal) open_transcript->refused_ = true;
}

terminal_transcript::terminal_transcript() {
    if (open_transcript != nullptr) throw raykite_error("a terminal transcript is already open");
    open_transcript = this;
}

terminal_transcript::~terminal_transcript() { open_transcript = nullptr; }

void terminal_transcript::clear() {
    text_.clear();
    refused_ = false;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, 0 when it is none.
std::size_t utf8_length(std::string_view text, char32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(k) & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are no valid UTF-8.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

void append_escaped(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

}  // namespace

std::string terminal_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text.front());
        if (lead == '\\') {
            out += "\\\\";
            text.remove_prefix(1);
        } else if (lead >= 0x20 && lead < 0x7F) {
            out += static_cast<char>(lead);
            text.remove_prefix(1);
        } else if (lead < 0x80) {
            append_escaped(out, lead);
            text.remove_prefix(1);
        } else {
            char32_t code = 0;
            const std::size_t length = utf8_length(text, code);
            const bool shown = length > 0 && !(code >= 0x80 && code <= 0x9F) && code != 0xFEFF;
            const std::size_t taken = length > 0 ? length : 1;
            for (std::size_t k = 0; k < taken; ++k) {
                if (shown) {
                    out += text[k];
                } else {
                    append_escaped(out, static_cast<unsigned char>(text[k]));
                }
            }
            text.remove_prefix(taken);
        }
    }
    return out;
}

std::string free_real(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += '.';
    return text;
}

void say(std::string_view text) { write_line(text, {}); }

void say(std::string_view text, int value) { write_line(text, std::to_string(value)); }

void say(std::string_view text, float value) { write_line(text, free_real(value)); }

void say_refusal(std::string_view text) {
    write_line(text, {});
    record({}, true);
}

void put_text(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    record(text, false);
}

}  // namespace raykite
