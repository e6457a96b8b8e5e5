/*
 * Turns phase mappings from text into matching options for the misfit, and stores them in the
 * project folder. Lines of the file and command-line mappings both go through set_phase_choice
 * into a phase_map, which misfit_options_of then translates. Writing goes the other way, through
 * phase_map_text, whose output parse_phase_map can read back.
 */
#include "analysis/phase_map.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/file_input.h"
#include "core/file_output.h"
#include "core/raykite_error.h"
#include "core/text_field.h"

namespace raykite {
namespace {

// An empty project folder name means the current directory.
std::string path_in(const std::string& project_dir) {
    return (project_dir.empty() ? std::string(".") : project_dir) + "/" +
           std::string(phase_map_file_name);
}

}  // namespace

void set_phase_choice(std::string_view text, phase_map& map) {
    const std::size_t equals = text.find('=');
    const std::string quoted = std::string("\"").append(text).append("\"");
    if (equals == std::string_view::npos) {
        throw raykite_error("a phase mapping is CODE=BRANCH[,BRANCH...], nearest or first, not " +
                            quoted);
    }
    // Both sides are stripped, so "3 = first" reads the same as "3=first".
    const std::string_view code_text = stripped(text.substr(0, equals));
    const std::string_view value = stripped(text.substr(equals + 1));
    int code = 0;
    const auto [end, error] =
        std::from_chars(code_text.data(), code_text.data() + code_text.size(), code);
    // from_chars stops at the first character it cannot use, so the end is compared too: "1.5"
    // stops at the point and is refused. A number too large for int is refused through `error`.
    if (code_text.empty() || error != std::errc() || end != code_text.data() + code_text.size()) {
        throw raykite_error("a phase code is a whole number, not \"" + std::string(code_text) +
                            "\" in " + quoted);
    }
    phase_choice choice;
    // The keywords count only as the whole value; in "nearest,turn-2" the first item is looked up
    // as a branch name.
    if (value == "nearest") {
        choice.rule = phase_rule::nearest;
    } else if (value == "first") {
        choice.rule = phase_rule::first;
    } else {
        choice.rule = phase_rule::branches;
        for (const std::string_view item : comma_items(value)) {
            const std::string name(stripped(item));
            const std::optional<branch_id> id = branch_of_name(name);
            if (!id) {
                throw raykite_error("\"" + name +
                                    "\" is no branch name (direct, turn-N, refl-N, head-N; or "
                                    "nearest, first) in " + quoted);
            }
            // Repeats are dropped and the first place is kept: "turn-2,head-3,turn-2" gives
            // turn-2, head-3.
            if (std::find(choice.branches.begin(), choice.branches.end(), *id) ==
                choice.branches.end())
                choice.branches.push_back(*id);
        }
    }
    // Assigned only once the whole text has been read, so a throw leaves the map as it was.
    map[code] = choice;
}

std::string phase_choice_text(const phase_choice& choice) {
    if (choice.rule == phase_rule::nearest) return "nearest";
    if (choice.rule == phase_rule::first) return "first";
    std::string text;
    for (const branch_id id : choice.branches) {
        if (!text.empty()) text += ',';
        text += branch_name(id);
    }
    return text;
}

phase_map parse_phase_map(std::string_view text, const std::string& source) {
    phase_map map;
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        // npos is the largest size_t, so a last line without a newline ends at text.size();
        // `start` then passes the size and the loop stops.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the file.
        ++number;
        line = stripped(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        try {
            set_phase_choice(line, map);
        } catch (const raykite_error& error) {
            throw raykite_error(source + " line " + std::to_string(number) + ": " + error.what());
        }
    }
    return map;
}

std::string phase_map_text(const phase_map& map) {
    // The heading starts with '#', so parsing skips it. Comments a user wrote are not held in the
    // map and do not survive a rewrite.
    std::string text =
        "# phase code = branches (nearest in time of those), nearest (of all) or first arrival\n";
    for (const auto& [code, choice] : map) {
        text += std::to_string(code) + " = " + phase_choice_text(choice) + "\n";
    }
    return text;
}

misfit_options misfit_options_of(const phase_map& map) {
    misfit_options options;
    // A code with the nearest rule adds nothing, because misfit_of_picks already matches unnamed
    // codes that way.
    for (const auto& [code, choice] : map) {
        if (choice.rule == phase_rule::branches) options.phase_map[code] = choice.branches;
        if (choice.rule == phase_rule::first) options.first_arrival_codes.insert(code);
    }
    return options;
}

misfit_options misfit_options_of(const std::vector<std::string>& mappings, bool first_arrivals,
                                 const std::string& project_dir) {
    // Either option replaces the project's map as a whole: the file is not read, and its codes are
    // not merged with those given.
    if (mappings.empty() && !first_arrivals) {
        return misfit_options_of(read_project_phase_map(project_dir));
    }
    phase_map given;
    for (const std::string& mapping : mappings) {
        try {
            set_phase_choice(mapping, given);
        } catch (const raykite_error& error) {
            throw raykite_error(std::string("--phase: ") + error.what());
        }
    }
    misfit_options options = misfit_options_of(given);
    // The mappings are parsed even in first-arrivals mode, so a malformed one still throws
    // although the matching then ignores them.
    options.first_arrivals = first_arrivals;
    return options;
}

phase_map read_project_phase_map(const std::string& project_dir) {
    const std::string path = path_in(project_dir);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is an empty map; other failures, such as denied permission, throw so that
        // they do not pass for a project without a map.
        if (errno == ENOENT) return {};
        throw raykite_error(path + ": " + std::strerror(errno));
    }
    // The path doubles as the source name, so a parse error names the file and the line.
    return parse_phase_map(read_and_close(fd, path), path);
}

void write_project_phase_map(const std::string& project_dir, const phase_map& map) {
    const std::string path = path_in(project_dir);
    if (!map.empty()) {
        // An empty map is not written as a file with only a heading; the file is removed, and one
        // already absent counts as success.
        replace_file(path, phase_map_text(map));
    } else if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
        throw raykite_error(path + ": cannot remove it: " + std::strerror(errno));
    }
}

}  // namespace raykite
