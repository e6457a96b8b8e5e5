/*
 * Turns the text of a picks file into a list of picks with uncertainty and phase code.
 * read_pick_table loads the file whole and hands its text to parse_pick_table, which walks it line
 * by line. There read_pick_line decides whether a line holds a pick; values_of then splits the
 * same line again, so that the numbers can be kept in double precision and an optional third and
 * fourth value read. A bad optional value stops the whole read with an error naming file and line,
 * while a line without a pick is passed over.
 */
#include "picks/pick_table.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "picks/free_form.h"
#include "project/raykite_error.h"

namespace raykite {
namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == ','; }

// The values of a line, separated by blanks or commas, up to a slash.
std::vector<std::string_view> values_of(std::string_view line) {
    std::vector<std::string_view> values;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_separator(line[i])) ++i;
        if (i >= line.size() || line[i] == '/') break;
        const std::size_t first = i;
        while (i < line.size() && !is_separator(line[i]) && line[i] != '/') ++i;
        values.push_back(line.substr(first, i - first));
    }
    return values;
}

// A free-form real in double precision (the exponent letter may be D).
bool read_double(std::string_view text, double& value) {
    float checked = 0.0f;
    // read_free_real settles the grammar first, so the wider forms strtod takes (hexadecimal,
    // "inf", "nan") do not get through. It also holds the value to the range of a float: "1e39" is
    // refused.
    if (!read_free_real(text, checked)) return false;
    std::string decimal(text);
    for (char& c : decimal) {
        // strtod knows no D exponent: "1.5D2" becomes "1.5e2", which is 150.
        if (c == 'd' || c == 'D') c = 'e';
    }
    value = std::strtod(decimal.c_str(), nullptr);
    return std::isfinite(value);
}

bool starts_like_number(std::string_view text) {
    return !text.empty() && (std::strchr("+-.0123456789", text[0]) != nullptr);
}

[[noreturn]] void refuse(const std::string& file, std::size_t line, const std::string& what) {
    throw raykite_error(file + ":" + std::to_string(line) + ": " + what);
}

}  // namespace

pick_table parse_pick_table(std::string_view text, const std::string& file,
                            double default_uncertainty_s) {
    pick_table table;
    table.file = file;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        float x = 0.0f;
        float t = 0.0f;
        if (!read_pick_line(line, x, t)) continue;
        const std::vector<std::string_view> values = values_of(line);
        table_pick pick;
        // The line's values are taken here without the column limit, so a second number ending at
        // column 40 with letters right behind it fails as a double; the single-precision pair from
        // read_pick_line then stands.
        if (values.size() < 2 || !read_double(values[0], pick.x_km) ||
            !read_double(values[1], pick.t_s)) {
            pick.x_km = x;
            pick.t_s = t;
        }
        pick.uncertainty_s = default_uncertainty_s;
        // Anything after the time that does not start like a number is a remark.
        if (values.size() > 2 && starts_like_number(values[2])) {
            if (!read_double(values[2], pick.uncertainty_s) || !(pick.uncertainty_s > 0.0)) {
                refuse(file, number,
                       "the uncertainty \"" + std::string(values[2]) +
                           "\" must be a number above 0 s");
            }
            if (values.size() > 3 && starts_like_number(values[3])) {
                const std::string_view code = values[3];
                // from_chars takes no leading plus, so "+7" is read from the 7. The check of
                // `stop` refuses "2.5", where reading ends at the point.
                const char* first = code.data() + (code[0] == '+' ? 1 : 0);
                const auto [stop, error] =
                    std::from_chars(first, code.data() + code.size(), pick.code);
                if (error != std::errc() || stop != code.data() + code.size()) {
                    refuse(file, number,
                           "the phase code \"" + std::string(code) + "\" must be an integer");
                }
            }
        }
        table.picks.push_back(pick);
    }
    return table;
}

pick_table read_pick_table(const std::string& path, double default_uncertainty_s) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw raykite_error(path + ": cannot be read: it is a directory");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw raykite_error(path + ": cannot be read: " + std::strerror(errno));
    std::ostringstream contents;
    // An empty file sets the fail state of `contents`, not of `in`, so it passes the check below
    // and gives a table without picks.
    contents << in.rdbuf();
    if (in.bad()) throw raykite_error(path + ": cannot be read: " + std::strerror(errno));
    return parse_pick_table(contents.str(), path, default_uncertainty_s);
}

}  // namespace raykite
