/*
 * Reads the project's phase map, changes it in memory when asked to set or clear, writes it back
 * and prints it. The three forms share the printing at the end, so a change is followed by the map
 * that was just written.
 */
#include "tools/ctl/phase_map_command.h"

#include <iostream>

#include "analysis/phase_map.h"
#include "core/raykite_error.h"

namespace raykite::ctl {

void run_phase_map(const project_directories& dirs, const std::vector<std::string>& words) {
    const std::string project = dirs.project.string();
    const std::string what = words.empty() ? "show" : words[0];
    phase_map map = read_project_phase_map(project);
    if (what == "set") {
        if (words.size() < 2) throw raykite_error("phase-map set needs CODE=BRANCH[,BRANCH...]");
        // The choices are applied to the map read above, not to an empty one. Writing waits until
        // the loop is done, so an exception leaves the file as it was.
        for (std::size_t i = 1; i < words.size(); ++i) set_phase_choice(words[i], map);
        write_project_phase_map(project, map);
    } else if (what == "clear") {
        if (words.size() != 1) throw raykite_error("phase-map clear takes nothing more");
        map.clear();
        write_project_phase_map(project, map);
    } else if (what != "show" || words.size() > 1) {
        // words.back() is valid because an empty list means "show" and does not reach this branch.
        throw raykite_error("phase-map takes show, set CODE=BRANCH[,BRANCH...]... or clear, not \"" +
                            words.back() + "\"");
    }
    const std::string file = project + "/" + std::string(phase_map_file_name);
    if (map.empty()) {
        std::cout << "no phase map in " << project
                  << ": every pick is matched to the nearest branch in time\n";
    } else {
        std::cout << "phase map " << file << ":\n" << phase_map_text(map);
    }
}

}  // namespace raykite::ctl
