// Pick tables as they come from surveys, turned into the picks file raykite and its analysis
// read: one line "x t uncertainty code" per pick (km, s, s, phase code).
//
// The multi-shot layout: a shot line "xshot direction 0 0" (km; direction +1 or -1), then
// the shot's picks "x t uncertainty code" (x the receiver position in km along the profile,
// code a phase number of 1 or more), up to the next shot line; "0 0 0 -1" ends the table and
// nothing after it is read. Direction +1 says the picks that follow lie at x above xshot, -1
// below it; one shot commonly has a block of each. A shot is one xshot; shots are numbered
// from 1 in the order their first block appears.
//
// A plain table: "x t [uncertainty [code]]" per line, x already the offset (a missing
// uncertainty or code is written as 0). A CSV table: a header naming offset_km (or x_km),
// time_s, and optionally uncertainty_s and code, then one row per pick.
// In every table blank lines and text after "#" are skipped; any other line that does not
// fit is refused with the line named.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace raykite {

struct survey_pick {
    double x_km = 0.0;  // receiver position, or offset once chosen
    double t_s = 0.0;
    double uncertainty_s = 0.0;
    int code = 0;
};

struct shot_block {
    double xshot_km = 0.0;
    int direction = 1;  // +1: picks above xshot, -1: below
    std::size_t line = 0;
    std::vector<survey_pick> picks;
};

enum class pick_layout { shots, plain, csv };
enum class pick_side { both, right, left };  // right: direction +1 (plain: x >= 0)

// The layout `text` is in: csv when its first line holds a word, shots when that line is a
// shot line (four numbers, the last 0), else plain.
pick_layout pick_layout_of(std::string_view text);

std::vector<shot_block> read_shot_table(std::string_view text, const std::string& source);
std::vector<survey_pick> read_plain_picks(std::string_view text, const std::string& source);
std::vector<survey_pick> read_csv_picks(std::string_view text, const std::string& source);

struct shot_choice {
    std::optional<int> number;       // from 1
    std::optional<double> xshot_km;  // the shot at this position (within 0.5 m)
    pick_side side = pick_side::both;
    std::vector<int> codes;  // empty: every code
    double static_s = 0.0;   // added to every time
};

struct chosen_picks {
    double xshot_km = 0.0;
    int number = 0;
    std::vector<survey_pick> picks;  // x_km the offset |x - xshot|
    int other_side = 0;              // picks on the other side of xshot than their block says
};

// The picks of one shot as offsets. Throws raykite_error naming `source` when the shot is
// not in the table or, with no shot chosen, when the table holds more than one.
chosen_picks choose_shot(const std::vector<shot_block>& blocks, const shot_choice& choice,
                         const std::string& source);

// A plain or CSV table's picks kept by side and code, as offsets |x|, the static added.
std::vector<survey_pick> choose_picks(const std::vector<survey_pick>& picks,
                                      const shot_choice& choice);

// One line per shot: number, xshot, and the picks of each direction.
std::string shot_list_text(const std::vector<shot_block>& blocks);

constexpr std::size_t picks_line_width = 40;  // columns the program's picks reader reads

// The numbers of a picks file's line, "x t uncertainty code", or "x t" for a pick read
// without uncertainty or code: 8 significant digits (a millimetre and a microsecond even at
// 999 km and 99 s), fewer, down to 5, where 8 do not fit picks_line_width. The one form of a
// pick line, written by every writer of picks files; a line that even 5 digits leave wider
// than picks_line_width comes back so, for its caller to refuse.
std::string pick_line_numbers(const survey_pick& pick);

// The lines of pick_line_numbers; a line longer than picks_line_width, or a code without an
// uncertainty, throws raykite_error. Or the same as CSV under the header of read_csv_picks, with the
// uncertainty column when the picks have uncertainties (all or none, else raykite_error).
std::string picks_file_text(const std::vector<survey_pick>& picks);
std::string picks_csv_text(const std::vector<survey_pick>& picks);

// What a line of a picks file may carry past the 40 columns raykite reads, behind a "/" (where
// the pick table reader stops too): the shot's and the receiver's station numbers and whether
// the automatic picker made the pick ("x t u c / shot S receiver R automatic").
struct pick_line_extra {
    std::optional<int> shot;
    std::optional<int> receiver;
    bool automatic = false;
};

// `line` with `extra` behind it, the line padded to picks_line_width first; the line as it
// is when `extra` holds nothing.
std::string with_pick_extra(std::string line, const pick_line_extra& extra);

// picks_file_text with each pick's line carrying its extra (`extras` one per pick).
std::string picks_file_text(const std::vector<survey_pick>& picks, const std::vector<pick_line_extra>& extras);

}  // namespace raykite
