#include "tools/segy/update_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "config/config_layout.h"
#include "core/file_input.h"
#include "core/raykite_error.h"
#include "core/text_field.h"

namespace raykite {
namespace {

constexpr std::size_t value_column = config_value_column - 1;  // from 0
constexpr std::size_t real_width = 10;

// The line of `key`, from 0.
std::size_t index_of(std::string_view key) {
    return static_cast<std::size_t>(find_config_line(key)->line - 1);
}

// `line` with `value` in its field from column 38; a line end "\r" stays at the end.
void set_field(std::string& line, const std::string& value) {
    const bool carriage_return = !line.empty() && line.back() == '\r';
    if (carriage_return) line.pop_back();
    if (line.size() < value_column + value.size()) line.resize(value_column + value.size(), ' ');
    line.replace(value_column, value.size(), value);
    if (carriage_return) line += '\r';
}

// `line` with the word "yes" from column 38; the reader takes five columns, so the two after
// it are blanked where the line has them ("no" of a new project becomes "yes").
void set_yes(std::string& line) {
    set_field(line, "yes");
    const std::size_t end = std::min(line.size(), value_column + 5);
    for (std::size_t k = value_column + 3; k < end; ++k) {
        if (line[k] != '\r') line[k] = ' ';
    }
}

}  // namespace

std::string config_real(double value) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%10.3f", value);
    if (length < 0 || static_cast<std::size_t>(length) > real_width) {
        throw raykite_error(std::string(text) +
                            " does not fit the 10 columns of a configuration value");
    }
    return text;
}

std::string configured_text(const std::string& text, const panel_settings& settings,
                            const std::string& file) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < static_cast<std::size_t>(config_line_count)) {
        throw raykite_error(file + " has " + std::to_string(lines.size()) +
                            " lines, not the 20 of a raykite configuration");
    }
    set_field(lines[index_of("base_file")], text_field(settings.base_file, name_width));
    set_field(lines[index_of("min_t_s")], config_real(settings.min_t_s));
    set_field(lines[index_of("min_x_m")], config_real(settings.min_x_m));
    set_field(lines[index_of("data_x_inc_m")], config_real(settings.data_x_inc_m));
    // The imported traces are what the configuration shows from now on.
    set_yes(lines[index_of("data_traces")]);
    std::string result;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        result += lines[k];
        // The last line keeps its line end, or its lack of one.
        if (k + 1 < lines.size() || text.back() == '\n') result += '\n';
    }
    return result;
}

std::string configured_file(const std::string& file, const panel_settings& settings) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = fd < 0 ? errno : (S_ISDIR(status.st_mode) ? EISDIR : errno);
        if (fd >= 0) ::close(fd);
        throw raykite_error("cannot open the configuration " + file + ": " + std::strerror(error));
    }
    const std::string text = read_and_close(fd, "cannot read the configuration " + file);
    return configured_text(text, settings, file);
}

}  // namespace raykite
