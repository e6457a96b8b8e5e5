// The pieces every text reader of this folder shares: a whole file read into memory, lines
// split, numbers parsed exactly, and the one-line refusal that names the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace raykite {

// The whole of `path`; throws raykite_error naming the file when it cannot be read or is
// larger than `limit_bytes`.
std::string read_text_file(const std::string& path, std::size_t limit_bytes = 64u << 20);

// `text` cut at line ends ("\n", with a "\r" before it dropped); no empty last line.
std::vector<std::string_view> text_lines(std::string_view text);

// `line` cut at blanks and tabs, or at commas when `comma` is set (then each field is
// stripped of blanks and an empty field stays).
std::vector<std::string_view> line_fields(std::string_view line, bool comma = false);

// The whole of `text` as a number, nearest to the decimal written; false for anything else,
// and for a value out of range. Not-a-number and infinity are read so that the caller can
// refuse them by name.
bool parse_float(std::string_view text, float& value);
bool parse_double(std::string_view text, double& value);

// Why `text` is no float: "\"1e39\" is out of range of a float (magnitude at most
// 3.40282e+38)" or "\"x\" is not a number"; the text quoted as it is (it is escaped where
// the message is shown).
std::string not_a_float(std::string_view text);

// `text` in double quotes, for naming a field in a message.
std::string quoted(std::string_view text);

// "SOURCE:LINE: what" as a raykite_error.
[[noreturn]] void refuse_line(const std::string& source, std::size_t line_number,
                              const std::string& what);

}  // namespace raykite
