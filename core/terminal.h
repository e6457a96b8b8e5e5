// Terminal lines in free layout: one blank, the text, and a number after one more blank.
// Numbers are written in their shortest form that reads back to the same value (a real
// 3500 as "3500.", 0.1 as "0.1"), so a listing never hides a digit the program holds.
#pragma once

#include <string>
#include <string_view>

namespace raykite {

void say(std::string_view text);
void say(std::string_view text, int value);
void say(std::string_view text, float value);
// A line saying that a command was refused; written exactly as say() writes it, and marks
// the open transcript as refused.
void say_refusal(std::string_view text);
// Text that carries its own line ends (a table), written as it stands.
void put_text(std::string_view text);

// A copy of everything written to the terminal while it is open, so that the lines of a
// command can be published to the front ends exactly as they were printed. At most one is
// open at a time. clear() keeps the buffer's capacity, so once the longest output has been
// seen, recording a command's lines allocates nothing.
class terminal_transcript {
  public:
    terminal_transcript();
    ~terminal_transcript();
    terminal_transcript(const terminal_transcript&) = delete;
    terminal_transcript& operator=(const terminal_transcript&) = delete;

    void clear();
    // Everything written since the last clear, line ends included.
    std::string_view text() const { return text_; }
    bool refused() const { return refused_; }

  private:
    friend void record(std::string_view bytes, bool refusal);
    std::string text_;
    bool refused_ = false;
};

// `text` as it may be shown on a terminal: every control byte (C0, DEL), every C1 control,
// the byte-order mark and every byte that is not part of valid UTF-8 written as \xHH, and a
// backslash as \\, so that no byte of an input can move the cursor, recolour the terminal,
// set its title or hide itself in an error line. Printable UTF-8 stays as it is.
std::string terminal_safe(std::string_view text);

// The shortest decimal text that reads back as `value`; a whole number keeps a point.
std::string free_real(float value);

}  // namespace raykite
