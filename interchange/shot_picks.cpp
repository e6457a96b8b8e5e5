/*
 * Turns the text of a survey's pick table into pick records, selects and shifts the wanted ones,
 * and writes them as a fixed-width picks file or as CSV. The first content line decides the
 * layout; the reader for that layout then checks line by line and throws at the first that does
 * not fit. A multi-shot table goes on through choose_shot, which turns receiver positions into
 * offsets from one shot, while plain and CSV tables hold offsets already and go through
 * choose_picks. From readers to writers an uncertainty of 0 stands for one not given, so a written
 * 0 must not get past the readers.
 */
#include "interchange/shot_picks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/raykite_error.h"
#include "interchange/text_input.h"

namespace raykite {
namespace {

// A comma in a comment does not make the line comma-separated.
std::vector<std::string_view> content_fields(std::string_view line) {
    // Without a '#' find returns npos, and substr then takes the whole line.
    const std::string_view content = line.substr(0, line.find('#'));
    return line_fields(content, content.find(',') != std::string_view::npos);
}

// A line that holds fields once its comment is cut off, with its number from 1.
struct content_line {
    std::size_t number;
    // Kept beside the fields so that read_csv_picks can split the line again at commas alone.
    std::string_view content;  // the line before any '#'
    // Views into the text given to content_lines, which must outlive them.
    std::vector<std::string_view> fields;
};

std::vector<content_line> content_lines(std::string_view text) {
    std::vector<content_line> lines;
    std::size_t number = 0;
    for (const std::string_view line : text_lines(text)) {
        ++number;
        auto fields = content_fields(line);
        if (!fields.empty())
            lines.push_back({number, line.substr(0, line.find('#')), std::move(fields)});
    }
    return lines;
}

// The numbers of a line; false when one of its fields is not a finite number.
bool numbers_of(const std::vector<std::string_view>& fields, std::vector<double>& numbers) {
    // Callers reuse one buffer for all their lines; assign fits it to this line, so nothing of a
    // longer line before it is left over. After a false return the contents are of no use.
    numbers.assign(fields.size(), 0.0);
    for (std::size_t k = 0; k < fields.size(); ++k) {
        // The conversion also accepts the words inf and nan; they are turned away here, so that
        // later comparisons and sums start from finite values.
        if (!parse_double(fields[k], numbers[k]) || !std::isfinite(numbers[k])) return false;
    }
    return true;
}

// Fields are read as doubles, so a code may be written 2 or 2.0, while 2.5 is refused. The bound
// of 1e6 must be tested before the cast, because converting a double outside int's range is
// undefined.
int code_of(double value, const std::string& source, std::size_t line) {
    if (value != std::floor(value) || std::fabs(value) > 1e6) {
        refuse_line(source, line, "the phase code must be a whole number");
    }
    return static_cast<int>(value);
}

bool keeps_code(const shot_choice& choice, int code) {
    if (choice.codes.empty()) return true;
    for (const int kept : choice.codes) {
        if (kept == code) return true;
    }
    return false;
}

// Eight significant digits without trailing zeros: 12.50 becomes 12.5 and 1234.56789 becomes
// 1234.5679. Messages, the shot list and the CSV table all take their numbers from here.
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.8g", value);
    return text;
}

// A picks file holds only positive uncertainties (its readers refuse any other), so one
// given as 0 or below is refused here, where the line is known.
void check_uncertainty(double uncertainty_s, const std::string& source, std::size_t line) {
    // Written as a negated "above 0" so that NaN would fail as well.
    if (!(uncertainty_s > 0.0)) {
        refuse_line(source, line,
                    "the uncertainty " + number_text(uncertainty_s) + " s is not above 0 s");
    }
}

// The xshot of each shot, by number from 1 (index 0).
std::vector<double> shot_positions(const std::vector<shot_block>& blocks) {
    // Positions are compared exactly, so two blocks belong to one shot only if their xshot reads
    // as the same number. Blocks at 10, 25, 10 and 40 km give shots 1, 2 and 3 at 10, 25 and 40
    // km. choose_shot and shot_list_text both number by this order, so a number from the list
    // selects the shot listed under it.
    std::vector<double> shots;
    for (const shot_block& block : blocks) {
        bool known = false;
        for (const double x : shots) known = known || x == block.xshot_km;
        if (!known) shots.push_back(block.xshot_km);
    }
    return shots;
}

}  // namespace

// Only the first line with fields is looked at; a misfit further down is left for the reader to
// refuse. "offset_km,time_s" gives csv, "10 1 0 0" gives shots and "3.5 1.2 0.05 1" gives plain,
// as does a text without content.
pick_layout pick_layout_of(std::string_view text) {
    for (const std::string_view line : text_lines(text)) {
        const auto fields = content_fields(line);
        if (fields.empty()) continue;
        std::vector<double> numbers;
        if (!numbers_of(fields, numbers)) return pick_layout::csv;
        return numbers.size() == 4 && numbers[3] == 0.0 ? pick_layout::shots : pick_layout::plain;
    }
    return pick_layout::plain;
}

// The fourth number decides what a line is: -1 ends the table, 0 opens a block, 1 or more is a
// pick of the block opened last. So "10 1 0 0", "12 0.8 0.05 1" and "0 0 0 -1" give one block at
// 10 km that holds one pick.
std::vector<shot_block> read_shot_table(std::string_view text, const std::string& source) {
    std::vector<shot_block> blocks;
    std::vector<double> n;
    for (const auto& [line, content, fields] : content_lines(text)) {
        if (fields.size() != 4 || !numbers_of(fields, n)) {
            refuse_line(source, line, "not a line of four numbers \"x t uncertainty code\"");
        }
        const int code = code_of(n[3], source, line);
        // The single normal exit. A table with nothing before this line gives no blocks, which
        // choose_shot refuses.
        if (code == -1) return blocks;
        if (code == 0) {
            // Must be exactly 1 or -1, because choose_shot multiplies by it: any other value would
            // scale the offsets.
            if (n[1] != 1.0 && n[1] != -1.0) {
                refuse_line(source, line, "a shot line's direction must be 1 or -1");
            }
            // The line number is kept because a pick carries none of its own; choose_shot names it
            // when it has to refuse one of the block's picks.
            blocks.push_back({n[0], static_cast<int>(n[1]), line, {}});
            continue;
        }
        if (code < 0) refuse_line(source, line, "phase code " + std::to_string(code) + " below 0");
        // Has to come before blocks.back() below, which needs a block to exist.
        if (blocks.empty()) refuse_line(source, line, "a pick before the first shot line");
        check_uncertainty(n[2], source, line);
        blocks.back().picks.push_back({n[0], n[1], n[2], code});
    }
    // A table cut short reads like a whole one but for this line.
    throw raykite_error(source + ": ends without its terminator line \"0 0 0 -1\"" +
                        (blocks.empty() ? "" : " (cut short?)"));
}

std::vector<survey_pick> read_plain_picks(std::string_view text, const std::string& source) {
    std::vector<survey_pick> picks;
    std::vector<double> n;
    for (const auto& [line, content, fields] : content_lines(text)) {
        if (fields.size() < 2 || fields.size() > 4 || !numbers_of(fields, n)) {
            refuse_line(source, line, "not a line of 2 to 4 numbers \"x t [uncertainty [code]]\"");
        }
        // Taken from the field count, since after the padding below an absent uncertainty and a
        // written 0 look the same.
        const bool uncertainty_given = fields.size() >= 3;
        // Pads absent columns with 0, so "3.5 1.2" becomes 3.5, 1.2, 0, 0 and n[2] and n[3] exist
        // for every line.
        n.resize(4, 0.0);
        const int code = code_of(n[3], source, line);
        if (code < 0) {
            refuse_line(source, line,
                        "phase code " + std::to_string(code) +
                            " below 0 (the terminator \"0 0 0 -1\" of a shots table? this table "
                            "has no shot line \"xshot +-1 0 0\" before its picks)");
        }
        if (uncertainty_given) check_uncertainty(n[2], source, line);
        picks.push_back({n[0], n[1], n[2], code});
    }
    return picks;
}

std::vector<survey_pick> read_csv_picks(std::string_view text, const std::string& source) {
    std::vector<survey_pick> picks;
    // For each column: 0 offset, 1 time, 2 uncertainty, 3 code.
    std::vector<int> column_of;
    std::vector<double> n;
    for (const content_line& row : content_lines(text)) {
        const std::size_t line = row.number;
        // Split again at commas whatever the line holds: content_lines splits a line without a
        // comma at blanks, which is not how a CSV row is divided.
        const auto fields = line_fields(row.content, true);
        // Empty only until the header has been read, since an accepted header has at least the two
        // required columns.
        if (column_of.empty()) {
            bool seen[4] = {};
            for (const std::string_view name : fields) {
                const int column = name == "offset_km" || name == "x_km" ? 0
                                   : name == "time_s"                    ? 1
                                   : name == "uncertainty_s"             ? 2
                                   : name == "code"                      ? 3
                                                                         : -1;
                if (column < 0) refuse_line(source, line, "unknown column " + quoted(name));
                // offset_km and x_km share index 0, so a header with both counts as naming one
                // column twice. Without this test the later field would overwrite the earlier one
                // in values.
                if (seen[column])
                    refuse_line(source, line, "column " + std::string(name) + " twice");
                seen[column] = true;
                column_of.push_back(column);
            }
            if (!seen[0] || !seen[1]) {
                refuse_line(source, line, "the header needs the columns offset_km and time_s");
            }
            continue;
        }
        // The count must match the header's, because the loop below uses the same index for n and
        // column_of. An empty cell is refused too, as it is not a number.
        if (fields.size() != column_of.size() || !numbers_of(fields, n)) {
            refuse_line(source, line,
                        "not a row of " + std::to_string(column_of.size()) + " numbers");
        }
        double values[4] = {};
        bool uncertainty_given = false;
        for (std::size_t k = 0; k < n.size(); ++k) {
            // With the header "time_s,offset_km" column_of is {1, 0}, so the row "0.8,3.5" sets
            // values[1] to 0.8 and values[0] to 3.5. A column the header does not name stays 0.
            values[column_of[k]] = n[k];
            uncertainty_given = uncertainty_given || column_of[k] == 2;
        }
        if (uncertainty_given) check_uncertainty(values[2], source, line);
        // A negative code would be written into a picks file as a terminator.
        const int code = code_of(values[3], source, line);
        if (code < 0) refuse_line(source, line, "phase code " + std::to_string(code) + " below 0");
        picks.push_back({values[0], values[1], values[2], code});
    }
    // Reached with no header only when the text has no content at all; a header without rows is
    // accepted and gives no picks.
    if (column_of.empty()) throw raykite_error(source + ": no CSV header");
    return picks;
}

// Settles on the shot first: by number if one is given, else by position, else as the only shot
// there is. Then it gathers the picks from all blocks of that shot. A side or code choice that
// leaves nothing is no error; the list just comes back empty.
chosen_picks choose_shot(const std::vector<shot_block>& blocks, const shot_choice& choice,
                         const std::string& source) {
    const std::vector<double> shots = shot_positions(blocks);
    if (shots.empty()) throw raykite_error(source + ": holds no shot line");
    chosen_picks chosen;
    if (choice.number) {
        if (*choice.number < 1 || *choice.number > static_cast<int>(shots.size())) {
            throw raykite_error(source + ": holds shots 1 to " + std::to_string(shots.size()) +
                                ", not " + std::to_string(*choice.number));
        }
        chosen.number = *choice.number;
    } else if (choice.xshot_km) {
        for (std::size_t s = 0; s < shots.size(); ++s) {
            if (std::fabs(shots[s] - *choice.xshot_km) <= 0.0005)
                chosen.number = static_cast<int>(s) + 1;
        }
        // 0 can mean "not found" because shots count from 1.
        if (chosen.number == 0) {
            throw raykite_error(source + ": holds no shot at " + number_text(*choice.xshot_km) +
                                " km");
        }
    } else if (shots.size() == 1) {
        chosen.number = 1;
    } else {
        throw raykite_error(source + ": holds " + std::to_string(shots.size()) +
                            " shots; choose one with --shot N or --shot-x KM (see --list)");
    }
    // Each branch above has either thrown or set a number from 1 to shots.size(), so the index is
    // in range.
    chosen.xshot_km = shots[static_cast<std::size_t>(chosen.number) - 1];
    // Picks of direction -1 come first whatever the order of the blocks in the table; within one
    // direction the table's order is kept.
    for (const int direction : {-1, 1}) {
        if ((direction == 1 && choice.side == pick_side::left) ||
            (direction == -1 && choice.side == pick_side::right)) {
            continue;
        }
        for (const shot_block& block : blocks) {
            // The exact comparison holds because chosen.xshot_km is a copy of a block's own
            // position, not the requested one, which may be slightly off.
            if (block.xshot_km != chosen.xshot_km || block.direction != direction) continue;
            for (const survey_pick& pick : block.picks) {
                if (!keeps_code(choice, pick.code)) continue;
                // Positive when the pick lies on the side its block states. For a shot at 10 km
                // and direction -1, a pick at 8 km gives (8 - 10) * -1 = 2. One at 11 km gives -1:
                // it is counted in other_side but still kept, with offset 1.
                const double signed_offset = (pick.x_km - chosen.xshot_km) * direction;
                const double time_s = pick.t_s + choice.static_s;
                // Finite positions and times far apart can still overflow.
                if (!std::isfinite(signed_offset) || !std::isfinite(time_s)) {
                    refuse_line(source, block.line,
                                "the shot's pick at " + number_text(pick.x_km) + " km, " +
                                    number_text(pick.t_s) + " s has no finite offset or time");
                }
                if (signed_offset < 0.0) ++chosen.other_side;
                chosen.picks.push_back(
                    {std::fabs(signed_offset), time_s, pick.uncertainty_s, pick.code});
            }
        }
    }
    return chosen;
}

std::vector<survey_pick> choose_picks(const std::vector<survey_pick>& picks,
                                      const shot_choice& choice) {
    std::vector<survey_pick> kept;
    for (const survey_pick& pick : picks) {
        // The sign of x is all that tells the side here, so it is tested before fabs drops it. A
        // pick at exactly 0 passes for either side.
        if ((choice.side == pick_side::right && pick.x_km < 0.0) ||
            (choice.side == pick_side::left && pick.x_km > 0.0) || !keeps_code(choice, pick.code)) {
            continue;
        }
        kept.push_back(
            {std::fabs(pick.x_km), pick.t_s + choice.static_s, pick.uncertainty_s, pick.code});
    }
    return kept;
}

std::string shot_list_text(const std::vector<shot_block>& blocks) {
    std::string text = "shot xshot_km picks_left picks_right\n";
    const std::vector<double> shots = shot_positions(blocks);
    for (std::size_t s = 0; s < shots.size(); ++s) {
        std::size_t count[2] = {};
        for (const shot_block& block : blocks) {
            // The comparison gives 0 or 1 and so picks the left or the right count. Picks count
            // for the side their block states, even where their position lies on the other, and
            // several blocks of one direction add up.
            if (block.xshot_km == shots[s]) count[block.direction == 1] += block.picks.size();
        }
        text += std::to_string(s + 1) + ' ' + number_text(shots[s]) + ' ' +
                std::to_string(count[0]) + ' ' + std::to_string(count[1]) + '\n';
    }
    return text;
}

namespace {

// An uncertainty of 0 is one the table read did not give; its readers refuse it written out.
bool uncertainty_given(const survey_pick& pick) { return pick.uncertainty_s > 0.0; }

std::string pick_position(const survey_pick& pick) {
    return "the pick at " + number_text(pick.x_km) + " km, " + number_text(pick.t_s) + " s";
}

}  // namespace

std::string pick_line_numbers(const survey_pick& pick) {
    std::string line;
    // For -1234.5678, 0.00012345678, 0.00012345678 and code 12, eight digits take 41 columns;
    // seven shorten each number by one character, and the 38 columns that result fit.
    for (int digits = 8; digits >= 5; --digits) {
        char text[160];
        if (uncertainty_given(pick)) {
            std::snprintf(text, sizeof text, "%.*g %.*g %.*g %d", digits, pick.x_km, digits, pick.t_s, digits,
                          pick.uncertainty_s, pick.code);
        } else {
            // The code has no place in this form; picks_file_text refuses a nonzero one before
            // calling here, or it would be lost silently.
            std::snprintf(text, sizeof text, "%.*g %.*g", digits, pick.x_km, digits, pick.t_s);
        }
        line = text;
        if (line.size() <= picks_line_width) break;
    }
    return line;
}

std::string with_pick_extra(std::string line, const pick_line_extra& extra) {
    std::string tail;
    if (extra.shot) tail += " shot " + std::to_string(*extra.shot);
    if (extra.receiver) tail += " receiver " + std::to_string(*extra.receiver);
    if (extra.automatic) tail += " automatic";
    if (tail.empty()) return line;
    // max keeps resize from cutting a line that is already wider. A line of up to 40 characters is
    // padded to 40, which puts the "/" in column 42.
    line.resize(std::max(line.size(), picks_line_width), ' ');
    return line + " /" + tail;
}

std::string picks_file_text(const std::vector<survey_pick>& picks) { return picks_file_text(picks, {}); }

std::string picks_file_text(const std::vector<survey_pick>& picks, const std::vector<pick_line_extra>& extras) {
    // An empty list stands for no extras at all; otherwise the lengths must agree, since extras[k]
    // belongs to picks[k].
    if (!extras.empty() && extras.size() != picks.size()) {
        throw raykite_error(error_kind::internal, "picks file text: " + std::to_string(extras.size()) +
                                                      " extras for " + std::to_string(picks.size()) + " picks");
    }
    std::string text;
    for (std::size_t k = 0; k < picks.size(); ++k) {
        const survey_pick& pick = picks[k];
        if (!uncertainty_given(pick) && pick.code != 0) {
            throw raykite_error(pick_position(pick) + " has phase code " +
                                std::to_string(pick.code) +
                                " but no uncertainty, which a line \"x t uncertainty code\" "
                                "cannot hold; use --format csv");
        }
        // The width is checked on the numbers alone, before the extra is added, because the extra
        // is meant to lie beyond it.
        const std::string line = pick_line_numbers(pick);
        // The program's picks reader reads the first 40 columns of a line and no more.
        if (line.size() > picks_line_width) {
            throw raykite_error("the pick \"" + line + "\" needs more than " +
                                std::to_string(picks_line_width) +
                                " columns, more than the picks reader reads; use --format csv");
        }
        text += (extras.empty() ? line : with_pick_extra(line, extras[k])) + '\n';
    }
    return text;
}

std::string picks_csv_text(const std::vector<survey_pick>& picks) {
    // The uncertainty column only when the picks have uncertainties: all of them or none.
    const auto given = std::find_if(picks.begin(), picks.end(), uncertainty_given);
    const auto missing = std::find_if_not(picks.begin(), picks.end(), uncertainty_given);
    if (given != picks.end() && missing != picks.end()) {
        throw raykite_error(pick_position(*missing) + " has no uncertainty while " +
                            pick_position(*given) +
                            " has one; a CSV table holds uncertainties for all picks or none");
    }
    // With no picks both searches reach the end, and the header without the uncertainty column is
    // written alone.
    const bool with_uncertainty = given != picks.end();
    std::string text = with_uncertainty ? "offset_km,time_s,uncertainty_s,code\n"
                                        : "offset_km,time_s,code\n";
    for (const survey_pick& pick : picks) {
        // The code is written in either form, so a nonzero code without an uncertainty, which a
        // picks file cannot hold, is kept here. An absent uncertainty is left out and not written
        // as 0, which read_csv_picks would refuse.
        text += number_text(pick.x_km) + ',' + number_text(pick.t_s) + ',' +
                (with_uncertainty ? number_text(pick.uncertainty_s) + ',' : std::string()) +
                std::to_string(pick.code) + '\n';
    }
    return text;
}

}  // namespace raykite
