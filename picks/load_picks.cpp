#include "picks/load_picks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "picks/free_form.h"

namespace raykite {
namespace {

struct pick {
    float x = 0.0f;  // km
    float t = 0.0f;  // s
};

// What became of one attempt to read the named file.
enum class file_state { missing, unreadable, read };

// Only the first 40 columns of a line count, so no more is kept of it.
constexpr std::size_t kept_columns = pick_columns;

// Whether reading the whole line would give another pick than its first 40 columns gave
// (`is_data`, `kept`): text past the columns that the reader would ignore anyway, such as
// the end of a long comment or words after the two numbers, is not worth a notice.
bool cut_changes_reading(std::string_view whole_line, bool is_data, const pick& kept) {
    pick whole;
    const bool whole_is_data = read_pick_line(whole_line, whole.x, whole.t, whole_line.size());
    if (whole_is_data != is_data) return true;
    return is_data && (whole.x != kept.x || whole.t != kept.t);
}

// Reads the picks of the file at `name` into `picks`, at most `capacity` of them; `extra`
// counts the data lines beyond that. `reason` says why a file that exists was not read.
file_state read_picks_file(const std::string& name, std::size_t capacity, std::vector<pick>& picks,
                           std::size_t& extra, std::string& reason) {
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return file_state::missing;
        reason = std::strerror(errno);
        return file_state::unreadable;
    }
    if (S_ISDIR(status.st_mode)) {
        reason = std::strerror(EISDIR);
        return file_state::unreadable;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    std::FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "r");
    if (stream == nullptr) {
        reason = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return file_state::unreadable;
    }
    // The empty line that opens the reader's output.
    std::fputs("\n", stdout);
    std::fflush(stdout);
    picks.clear();
    extra = 0;
    std::string line;
    std::string whole_line;
    bool more = true;
    std::size_t line_number = 0;
    std::size_t cut_lines = 0;  // lines with text past the kept columns
    std::size_t first_cut = 0;
    while (more) {
        line.clear();
        int c = std::fgetc(stream);
        if (c == EOF) break;
        ++line_number;
        whole_line.clear();
        while (c != EOF && c != '\n') {
            if (line.size() < kept_columns) line += static_cast<char>(c);
            whole_line += static_cast<char>(c);
            c = std::fgetc(stream);
        }
        more = c != EOF;
        pick p;
        const bool is_data = read_pick_line(line, p.x, p.t);
        if (whole_line.size() > kept_columns && cut_changes_reading(whole_line, is_data, p)) {
            if (cut_lines++ == 0) first_cut = line_number;
        }
        if (!is_data) continue;
        if (picks.size() < capacity) {
            picks.push_back(p);
        } else {
            ++extra;
        }
    }
    const bool failed = std::ferror(stream) != 0;
    const int read_errno = errno;
    std::fclose(stream);
    if (cut_lines > 0 && !failed) {
        say("load_picks, " + name + ": text past column " + std::to_string(kept_columns) +
            " is not read, which changes what is read on " + std::to_string(cut_lines) + " line" +
            (cut_lines == 1 ? "" : "s") + " from line " + std::to_string(first_cut));
    }
    if (failed) {
        reason = std::strerror(read_errno);
        picks.clear();
        return file_state::unreadable;
    }
    return file_state::read;
}

// `pick_file` replaced by the next line typed on the terminal, cut or padded to 40.
void ask_for_name(std::string& pick_file) {
    say("Input File Name ?? ");
    std::string typed;
    if (!std::getline(std::cin, typed)) {
        throw raykite_error(
            "load_picks: standard input ended while the name of the picks "
            "file was awaited");
    }
    pick_file = text_field(typed, name_width);
    if (cuts_text(typed, name_width)) {
        say("load_picks, a file name holds at most " + std::to_string(name_width) +
            " characters: the name typed is cut to " + std::string(trimmed(pick_file)));
    }
}

// A value right-justified in `width` columns (`format` takes the width, then the value); a
// value that does not fit gives a field of asterisks, so the columns stay where they are.
template <class Value>
std::string fixed_columns(const char* format, Value value, int width) {
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, format, width, value);
    if (length < 0 || length > width) return std::string(static_cast<std::size_t>(width), '*');
    return buffer;
}

void list_picks(const std::vector<pick>& picks) {
    say("** Digitized traveltime data ** ");
    say(" ");
    say("            X(km)          T(sec)");
    say(" ");
    std::string rows;
    for (std::size_t k = 0; k < picks.size(); ++k) {
        rows += fixed_columns("%*zu", k + 1, 5);
        rows += fixed_columns("%*.6f", static_cast<double>(picks[k].x), 15);
        rows += fixed_columns("%*.6f", static_cast<double>(picks[k].t), 15);
        rows += '\n';
    }
    std::fwrite(rows.data(), 1, rows.size(), stdout);
    std::fflush(stdout);
    say(" ");
}

}  // namespace

void load_picks(std::span<float> xpick, std::span<float> tpick, int& npick, std::string& pick_file,
                int /*channel: the file is opened by name*/, int echo) {
    const std::size_t capacity = std::min(xpick.size(), tpick.size());
    std::vector<pick> picks;
    std::size_t extra = 0;
    std::string name;
    for (;;) {
        name = std::string(trimmed(text_field(pick_file, name_width)));
        std::string reason;
        const file_state state = read_picks_file(name, capacity, picks, extra, reason);
        if (state == file_state::read) break;
        if (state == file_state::missing) {
            say("There is no trace defined");
        } else {
            say("load_picks, cannot read " + name + ": " + reason);
        }
        ask_for_name(pick_file);
    }
    if (extra > 0) {
        say("load_picks, more than " + std::to_string(capacity) + " picks in " + name +
            ": the rest were ignored");
    }
    npick = static_cast<int>(picks.size());
    if (picks.empty()) {
        say("** There is no line containing data in this file **");
        return;
    }
    for (std::size_t k = 0; k < picks.size(); ++k) {
        xpick[k] = picks[k].x;
        tpick[k] = picks[k].t;
    }
    if (echo == 1) list_picks(picks);
}

}  // namespace raykite
