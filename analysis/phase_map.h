// A project's phase map: which branches the picks of each phase code are matched to. Per
// code, a list of branch names (the nearest in time of those), "nearest" (the nearest of
// every branch) or "first" (the earliest arrival of every branch); codes the map does not
// name take the nearest of every branch. Kept in the project folder as a text file a user
// can edit, one code a line:
//
//     # phase code = branches, nearest or first
//     1 = turn-2,turn-3,head-4
//     5 = head-6
//
// Blank lines and text after '#' are ignored.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/branch_id.h"
#include "analysis/misfit.h"

namespace raykite {

constexpr std::string_view phase_map_file_name = "phase-map.txt";

enum class phase_rule { branches, nearest, first };

struct phase_choice {
    phase_rule rule = phase_rule::nearest;
    std::vector<branch_id> branches;  // for phase_rule::branches, in the order given

    bool operator==(const phase_choice&) const = default;
};

using phase_map = std::map<int, phase_choice>;

// "1=turn-2,head-3", "2=nearest" or "3 = first" added to `map` (replacing what it held for
// the code); throws raykite_error naming `text` and what is wrong with it.
void set_phase_choice(std::string_view text, phase_map& map);

// "turn-2,head-3", "nearest" or "first".
std::string phase_choice_text(const phase_choice& choice);

// The file's lines; throws raykite_error naming `source` and the line's number.
phase_map parse_phase_map(std::string_view text, const std::string& source);
std::string phase_map_text(const phase_map& map);

// The matching rules of the misfit for `map`.
misfit_options misfit_options_of(const phase_map& map);

// The rules of a tool's --phase options and --first-arrivals; with neither, the project's
// phase map (read_project_phase_map). Throws raykite_error "--phase: ..." for a mapping it
// cannot read.
misfit_options misfit_options_of(const std::vector<std::string>& mappings, bool first_arrivals,
                                 const std::string& project_dir);

// The phase map of the project in `project_dir`: empty when it has no file; throws
// raykite_error for a file it cannot read.
phase_map read_project_phase_map(const std::string& project_dir);
// Writes the file whole; an empty map removes it. Throws raykite_error when it cannot.
void write_project_phase_map(const std::string& project_dir, const phase_map& map);

}  // namespace raykite
