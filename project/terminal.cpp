#include "project/terminal.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "project/raykite_error.h"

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
