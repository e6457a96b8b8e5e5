#include <string>

#include "core/terminal.h"
#include "model/list_strata.h"

namespace raykite {

void show_banner() {
    const std::string rule = std::string(8, ' ') + std::string(42, '-');
    const std::string indent(21, ' ');
    // "SEA" in block letters: 18 columns after the indent, the last one blank.
    constexpr std::string_view letters[] = {
        "***** ***** ***** ",  //
        "*     *     *   * ",  //
        "***** ***** ***** ",  //
        "    * *     *   * ",  //
        "***** ***** *   * ",  //
    };
    say("");
    say(rule);
    say("");
    for (const std::string_view row : letters) say(indent + std::string(row));
    say("");
    say(rule);
    say("");
    say(std::string(20, ' ') + "RAYKITE T-X MODELLING");
    say("");
}

}  // namespace raykite
