// The survey pick tables of raykite-picks: multi-shot, plain and CSV. Input: byte 0 chooses
// the reader (bits 0-1: shots, plain, csv, or the layout the text shows) and the side kept
// (bits 2-3); the rest is the table. The picks chosen are turned into offsets, written as a
// picks file and as CSV, and read back, the picks file also by the program's picks reader.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/raykite_error.h"
#include "core/text_field.h"
#include "fuzz/fuzz_support.h"
#include "interchange/shot_picks.h"
#include "picks/load_picks.h"

namespace {

using raykite::pick_side;
using raykite::survey_pick;
using raykite::fuzz::check;

constexpr const char* source = "fuzz picks";
// Shots of one table converted per input; more add nothing new.
constexpr int shots_chosen = 8;

bool finite_pick(const survey_pick& pick) {
    return std::isfinite(pick.x_km) && std::isfinite(pick.t_s) && std::isfinite(pick.uncertainty_s);
}

// A block's direction is 1 or -1, and 1 is the right side. For the left side and direction -1 both
// comparisons are false, so they agree and the block is kept; for the left side and direction 1
// they differ and it is dropped.
bool kept_on(pick_side side, int direction) {
    return side == pick_side::both || (side == pick_side::right) == (direction == 1);
}

// False for infinities and NaN as well, since neither compares as at most the largest float.
bool float_range(double value) {
    return std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max());
}

// %.8g: within half a unit of the eighth significant digit.
bool eight_digits(double was, double is) {
    // The relative error is largest when the leading digit is 1: near 1.0 the eighth digit is
    // worth 1e-7, and half of it is 5e-8 of the value. The extra 0.000001 leaves room for rounding
    // in the comparison itself, and 1e-300 does the same next to 0, where the relative part
    // vanishes.
    return std::fabs(is - was) <= std::fabs(was) * 5.000001e-8 + 1e-300;
}

void check_offsets(const std::vector<survey_pick>& picks) {
    for (const survey_pick& pick : picks) {
        check(finite_pick(pick), "every pick chosen is finite");
        // Picks on the left of a shot must come out as distances too, so a negative offset here
        // means a sign was kept.
        check(pick.x_km >= 0.0, "every pick chosen lies at an offset of 0 or more");
    }
}

// The picks file and the CSV written from the picks chosen read back as them; the program's
// picks reader takes every line of the picks file, up to its capacity.
void check_written(const std::vector<survey_pick>& picks) {
    // An uncertainty of 0 stands for none given.
    const auto given = [](const survey_pick& pick) { return pick.uncertainty_s > 0.0; };
    std::string csv_text;
    try {
        csv_text = raykite::picks_csv_text(picks);
    } catch (const raykite::raykite_error&) {
        // For an empty list any_of is false, so a refusal of no picks at all fails this check too.
        check(std::any_of(picks.begin(), picks.end(), given) &&
                  !std::all_of(picks.begin(), picks.end(), given),
              "the CSV writer refuses only picks some with and some without an uncertainty");
        return;
    }
    const std::vector<survey_pick> csv = raykite::read_csv_picks(csv_text, source);
    // The sizes have to agree before the loop below, which uses one index for both lists.
    check(csv.size() == picks.size(), "the CSV written holds every pick chosen");
    for (std::size_t k = 0; k < picks.size(); ++k) {
        check(eight_digits(picks[k].x_km, csv[k].x_km) && eight_digits(picks[k].t_s, csv[k].t_s) &&
                  eight_digits(picks[k].uncertainty_s, csv[k].uncertainty_s) &&
                  csv[k].code == picks[k].code,
              "a pick written as CSV reads back to 8 digits and its code");
    }

    std::string text;
    try {
        text = raykite::picks_file_text(picks);
    } catch (const raykite::raykite_error&) {
        return;  // a line wider than the program's picks reader reads, or a code without uncertainty
    }
    const std::vector<survey_pick> plain = raykite::read_plain_picks(text, source);
    check(plain.size() == picks.size(), "the picks file written holds every pick chosen");
    const auto fits = [](const survey_pick& pick) {
        return float_range(pick.x_km) && float_range(pick.t_s);
    };
    // The program's reader fills float arrays, so a table with a value beyond the floats is not
    // passed on to it. The checks above on doubles have already been made.
    if (!std::all_of(picks.begin(), picks.end(), fits)) return;

    const std::string path = raykite::fuzz::write_scratch_file(
        "picks.txt", std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    std::string pick_file = raykite::text_field(path, raykite::name_width);
    std::vector<float> x(raykite::max_picks), t(raykite::max_picks);
    // A count the reader never sets stays -1, which the cast below turns into a huge number that
    // cannot equal the expected one.
    int npick = -1;
    try {
        raykite::load_picks(x, t, npick, pick_file, 10, 0);
    } catch (const raykite::raykite_error&) {
        check(false, "the program reads the picks file written without asking for another");
    }
    // A list longer than the arrays is cut to their size, max_picks, and is not an error.
    check(static_cast<std::size_t>(npick) == std::min<std::size_t>(picks.size(), x.size()),
          "the program reads every pick of the picks file written, up to its capacity");
    for (int k = 0; k < npick; ++k) {
        check(std::isfinite(x[k]) && std::isfinite(t[k]) && x[k] >= 0.0f,
              "the program reads finite picks at offsets of 0 or more");
    }
}

void check_shots(std::string_view text, pick_side side) {
    std::vector<raykite::shot_block> blocks;
    try {
        blocks = raykite::read_shot_table(text, source);
    } catch (const raykite::raykite_error&) {
        return;
    }
    // The distinct shot positions in the order they first appear, so that shot number n is shots[n
    // - 1]. Blocks at 0, 5 and 0 km give {0, 5}, and number 1 then takes in the first and third
    // block. Positions are compared exactly, as they are in the loop below.
    std::vector<double> shots;
    for (const raykite::shot_block& block : blocks) {
        check(std::isfinite(block.xshot_km), "every shot lies at a finite position");
        check(block.direction == 1 || block.direction == -1, "every block's direction is +-1");
        for (const survey_pick& pick : block.picks) {
            check(finite_pick(pick), "every pick read is finite");
            check(pick.code >= 1, "every pick of a shot table has a phase code of 1 or more");
        }
        if (std::find(shots.begin(), shots.end(), block.xshot_km) == shots.end())
            shots.push_back(block.xshot_km);
    }
    // The text is not looked at. The call is made outside a try block, so an error thrown for a
    // table that was read ends the run.
    raykite::shot_list_text(blocks);

    for (int number = 1; number <= static_cast<int>(shots.size()) && number <= shots_chosen;
         ++number) {
        raykite::shot_choice choice;
        choice.number = number;
        choice.side = side;
        // Worked out here from the blocks alone, to be held against what choose_shot returns.
        // Blocks on the side not kept add neither to the count nor to the overflow test.
        std::size_t expected = 0;
        bool overflows = false;  // a pick's offset beyond the doubles: the shot is refused
        for (const raykite::shot_block& block : blocks) {
            if (block.xshot_km != shots[number - 1] || !kept_on(side, block.direction)) continue;
            expected += block.picks.size();
            // Two finite positions can still lie too far apart: 1e308 less -1e308 is 2e308, which
            // is infinite as a double.
            for (const survey_pick& pick : block.picks)
                overflows = overflows || !std::isfinite(pick.x_km - block.xshot_km);
        }
        raykite::chosen_picks chosen;
        try {
            chosen = raykite::choose_shot(blocks, choice, source);
        } catch (const raykite::raykite_error&) {
            check(overflows, "a shot is refused by its number only for an offset beyond doubles");
            continue;
        }
        check(!overflows, "a pick whose offset is beyond the doubles is refused");
        check(chosen.number == number && chosen.xshot_km == shots[number - 1],
              "the shot chosen is the one of that number");
        check(chosen.picks.size() == expected, "a shot gives the picks of its blocks on the side");
        // The sign is tested first, because a negative count would turn into a huge one in the
        // cast.
        check(chosen.other_side >= 0 &&
                  static_cast<std::size_t>(chosen.other_side) <= chosen.picks.size(),
              "the picks on the other side are among the picks chosen");
        check_offsets(chosen.picks);
        check_written(chosen.picks);
    }
    // With a default choice no shot number is asked for, which has an answer only when the table
    // holds exactly one shot. Several shots or none must end in an error.
    if (shots.size() != 1) {
        bool refused = false;
        try {
            raykite::choose_shot(blocks, {}, source);
        } catch (const raykite::raykite_error&) {
            refused = true;
        }
        check(refused, "a table of several shots or none gives no shot unasked");
    }
}

void check_table(std::string_view text, raykite::pick_layout layout, pick_side side) {
    std::vector<survey_pick> picks;
    try {
        picks = layout == raykite::pick_layout::csv ? raykite::read_csv_picks(text, source)
                                                    : raykite::read_plain_picks(text, source);
    } catch (const raykite::raykite_error&) {
        return;
    }
    std::size_t expected = 0;
    for (const survey_pick& pick : picks) {
        check(finite_pick(pick), "every pick read is finite");
        // A pick at offset 0 belongs to both sides. Picks at -1, 0 and 2 km give two on the right,
        // two on the left and three for both.
        if (side == pick_side::both || (side == pick_side::right && pick.x_km >= 0.0) ||
            (side == pick_side::left && pick.x_km <= 0.0))
            ++expected;
    }
    raykite::shot_choice choice;
    choice.side = side;
    const std::vector<survey_pick> chosen = raykite::choose_picks(picks, choice);
    check(chosen.size() == expected, "a table gives every pick on the side kept");
    // Plain and CSV picks may come in with a negative x_km, and choose_picks has to return them as
    // distances of 0 or more.
    check_offsets(chosen);
    check_written(chosen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is nothing to choose the reader by.
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    constexpr raykite::pick_layout layouts[] = {
        raykite::pick_layout::shots, raykite::pick_layout::plain, raykite::pick_layout::csv};
    // A first byte of 6, binary 0110, has low bits 2 and next bits 1: the CSV reader, keeping the
    // right side.
    const int chosen_layout = data[0] & 3;
    const raykite::pick_layout layout =
        chosen_layout == 3 ? raykite::pick_layout_of(text) : layouts[chosen_layout];
    // Four entries, so that each value of the two bits has one; both sides stand for 0 and for 3.
    constexpr pick_side sides[] = {pick_side::both, pick_side::right, pick_side::left,
                                   pick_side::both};
    const pick_side side = sides[(data[0] >> 2) & 3];
    if (layout == raykite::pick_layout::shots) {
        check_shots(text, side);
    } else {
        check_table(text, layout, side);
    }
    // Removes what check_written left in the scratch directory, so that the next input starts
    // without it.
    raykite::fuzz::clear_scratch();
    return 0;
}
