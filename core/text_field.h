// Blank-padded fixed-width text fields, as the exchange files and the front end use them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace raykite {

constexpr std::size_t name_width = 40;           // file names
constexpr std::size_t path_width = 300;          // directories and full paths
constexpr std::size_t exchange_path_width = 255; // the part of a path the exchange routines use

// `text` blank-padded, or cut, to exactly `width` characters.
std::string text_field(std::string_view text, std::size_t width);

// Whether a field of `width` characters cuts off more than blanks of `text` (blanks, tabs
// and carriage returns count as blank): what such a cut loses must be said.
bool cuts_text(std::string_view text, std::size_t width);

// `text` without its trailing blanks.
std::string_view trimmed(std::string_view text);

// `text` without its leading blanks and trailing blanks.
std::string_view stripped(std::string_view text);

// `text` cut at every comma, each piece as written; a text without commas is one piece, an
// empty text one empty piece.
std::vector<std::string_view> comma_items(std::string_view text);

// The directory with its trailing blanks removed, "/", then the name field; padded or cut
// to `width`. An all-blank directory gives a path that starts with "/".
std::string join_path(std::string_view directory, std::string_view name, std::size_t width);

}  // namespace raykite
