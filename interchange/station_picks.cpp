/*
 * Reads picks keyed by station number from a CSV table and writes such picks out in three text
 * forms. The reader takes the column order from the header, then fills one pick per row. The
 * exporters find stations through position_of, which throws for one without a position, so a later
 * at() in the same export finds its entry. Nothing is kept between calls, and an export returns
 * its whole text or throws.
 */
#include "interchange/station_picks.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "core/raykite_error.h"
#include "interchange/text_input.h"

namespace raykite {
namespace {

// The reference returned points into `table`, so it must not outlive that entry. `what` is the
// word that opens the message, as in "receiver 12 has no position".
const station_position& position_of(const station_table& table, int station, const char* what) {
    const auto found = table.find(station);
    if (found == table.end()) {
        throw raykite_error(std::string(what) + " " + std::to_string(station) +
                            " has no position in the geometry file");
    }
    return found->second;
}

// Eight significant digits with sign, point and exponent take at most 15 characters, well within
// the buffer.
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.8g", value);
    return text;
}

// Zero and negative whole numbers pass here; the limit of 1e9 either way keeps the cast within
// int.
int whole_of(double value, const std::string& source, std::size_t line, const char* what) {
    if (value != std::floor(value) || std::fabs(value) > 1e9) {
        refuse_line(source, line, std::string(what) + " must be a whole number");
    }
    return static_cast<int>(value);
}

}  // namespace

std::vector<station_pick> read_station_picks(std::string_view text, const std::string& source) {
    enum column { shot, receiver, time, uncertainty, code, other };
    // columns[k] says what field k of each row means. While it is empty the header has not been
    // read, so the first line with content is taken as the header.
    std::vector<column> columns;
    std::vector<station_pick> picks;
    std::size_t number = 0;
    for (const std::string_view whole : text_lines(text)) {
        ++number;
        const std::string_view line = whole.substr(0, whole.find('#'));
        // Blank lines are found by splitting at blanks, not commas, so a line holding nothing but
        // commas still counts as content and has to fit.
        if (line_fields(line).empty()) continue;
        const std::vector<std::string_view> fields = line_fields(line, true);
        if (columns.empty()) {
            // One slot for each named column. `other` has the value 5, one past the end, so it
            // must be tested for before seen is indexed.
            bool seen[5] = {};
            for (const std::string_view name : fields) {
                const column c = name == "shot"            ? shot
                                 : name == "receiver"      ? receiver
                                 : name == "t_s"           ? time
                                 : name == "uncertainty_s" ? uncertainty
                                 : name == "code"          ? code
                                                           : other;
                if (c != other && seen[c]) refuse_line(source, number, "column " + std::string(name) + " twice");
                if (c != other) seen[c] = true;
                columns.push_back(c);
            }
            if (!seen[shot] || !seen[receiver] || !seen[time]) {
                refuse_line(source, number, "the header needs the columns shot, receiver and t_s");
            }
            continue;
        }
        // Columns that are read past count too: a row must have as many fields as the header, or
        // the fields would no longer line up with columns.
        if (fields.size() != columns.size()) {
            refuse_line(source, number, "not a row of " + std::to_string(columns.size()) + " fields");
        }
        // Columns the header leaves out keep the defaults of station_pick: uncertainty 0 and code
        // 1.
        station_pick pick;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            // Skipped before parsing, so such a column may hold text or be empty.
            if (columns[k] == other) continue;
            double value = 0.0;
            if (!parse_double(fields[k], value) || !std::isfinite(value)) {
                refuse_line(source, number, quoted(fields[k]) + " is not a number");
            }
            switch (columns[k]) {
                case shot: pick.shot = whole_of(value, source, number, "shot"); break;
                case receiver: pick.receiver = whole_of(value, source, number, "receiver"); break;
                case time: pick.t_s = value; break;
                case uncertainty:
                    if (value < 0.0) refuse_line(source, number, "an uncertainty is not below 0");
                    pick.uncertainty_s = value;
                    break;
                case code: pick.code = whole_of(value, source, number, "code"); break;
                case other: break;
            }
        }
        picks.push_back(pick);
    }
    // A header with no rows under it is accepted and gives an empty list.
    if (columns.empty()) throw raykite_error(source + ": no header and no picks");
    return picks;
}

std::string station_shot_table(const std::vector<station_pick>& picks, const station_table& shots,
                               const station_table& receivers) {
    // Blocks in the order shots first appear, the +1 block before the -1 block.
    std::vector<std::pair<int, int>> blocks;  // shot, direction
    // Groups the picks by shot and direction, while `blocks` keeps the output order, since the map
    // itself would sort by shot number. The pointers refer to elements of `picks`, which stays
    // unchanged during the call.
    std::map<std::pair<int, int>, std::vector<const station_pick*>> members;
    for (const station_pick& pick : picks) {
        const double xs = position_of(shots, pick.shot, "shot point").x_m;
        const double xr = position_of(receivers, pick.receiver, "receiver").x_m;
        // A receiver at the same x as its shot counts as direction +1.
        const int direction = xr >= xs ? 1 : -1;
        // Both directions of a shot are entered together, so looking for the +1 key is enough.
        // Picks of shots 7, 3, 7 give the blocks 7 +1, 7 -1, 3 +1, 3 -1.
        if (!members.contains({pick.shot, 1})) {
            blocks.insert(blocks.end(), {{pick.shot, 1}, {pick.shot, -1}});
            members[{pick.shot, 1}];
            members[{pick.shot, -1}];
        }
        members[{pick.shot, direction}].push_back(&pick);
    }
    std::string text;
    for (const auto& [shot, direction] : blocks) {
        const auto& block = members[{shot, direction}];
        // A shot with receivers on one side alone gets a single shot line.
        if (block.empty()) continue;
        // Positions are in metres and the table is in km: a shot at 1250 m with direction +1 gives
        // "1.25 1 0 0". The first loop has already found this station, so at() does not throw.
        text += number_text(shots.at(shot).x_m / 1000.0) + (direction == 1 ? " 1 0 0\n" : " -1 0 0\n");
        for (const station_pick* pick : block) {
            // Its reader, and the ray-tracing packages that read it, need an uncertainty per pick.
            if (!(pick->uncertainty_s > 0.0)) {
                // The negated comparison also stops a not-a-number uncertainty. The throw drops
                // the text built so far, so no partial table gets out.
                throw raykite_error("the pick of shot point " + std::to_string(pick->shot) +
                                    " at receiver " + std::to_string(pick->receiver) +
                                    " has no uncertainty, which a multi-shot table needs on "
                                    "every pick (give the picks an uncertainty_s column)");
            }
            text += number_text(receivers.at(pick->receiver).x_m / 1000.0) + ' ' +
                    number_text(pick->t_s) + ' ' + number_text(pick->uncertainty_s) + ' ' +
                    std::to_string(pick->code) + '\n';
        }
    }
    // The end line is written even when there are no picks.
    return text + "0 0 0 -1\n";
}

std::string station_csv(const std::vector<station_pick>& picks, const station_table& shots,
                        const station_table& receivers) {
    // Rows keep the order of `picks`, and positions stay in metres. An uncertainty of 0 is written
    // as it is, not refused as in station_shot_table.
    std::string text = "shot,receiver,shot_x_m,receiver_x_m,offset_m,t_s,uncertainty_s,code\n";
    for (const station_pick& pick : picks) {
        const station_position& s = position_of(shots, pick.shot, "shot point");
        const station_position& r = position_of(receivers, pick.receiver, "receiver");
        const double dx = r.x_m - s.x_m, dy = r.y_m - s.y_m;
        // The length is horizontal, without the elevations, and takes its sign from dx, or from dy
        // when dx is 0. So dx = -30, dy = 40 gives -50, and dx = 0, dy = -20 gives -20.
        const double offset = std::copysign(std::hypot(dx, dy), dx != 0.0 ? dx : dy);
        text += std::to_string(pick.shot) + ',' + std::to_string(pick.receiver) + ',' +
                number_text(s.x_m) + ',' + number_text(r.x_m) + ',' + number_text(offset) + ',' +
                number_text(pick.t_s) + ',' + number_text(pick.uncertainty_s) + ',' +
                std::to_string(pick.code) + '\n';
    }
    return text;
}

std::string station_unified_table(const std::vector<station_pick>& picks,
                                  const station_table& shots, const station_table& receivers) {
    // Sensors by position along the line: a shot point at a receiver's place is one sensor.
    std::map<std::pair<double, double>, int> sensor_of;
    std::vector<std::pair<int, int>> pairs;
    for (const station_pick& pick : picks) {
        const station_position& s = position_of(shots, pick.shot, "shot point");
        const station_position& r = position_of(receivers, pick.receiver, "receiver");
        // Two places are one sensor when x and z are exactly equal; y plays no part. The 0 is a
        // placeholder until all places are known, and emplace leaves an entry that already exists
        // alone.
        sensor_of.emplace(std::make_pair(s.x_m, s.z_m), 0);
        sensor_of.emplace(std::make_pair(r.x_m, r.z_m), 0);
    }
    std::string text = std::to_string(sensor_of.size()) + "\n# x y\n";
    int next = 0;
    // Numbers are given after collecting because the map runs in order of x, then z, and a
    // sensor's number must be the place of its line in the list. A shot at x = 5 with receivers at
    // 0 and 10 becomes sensor 2, between 1 and 3.
    for (auto& [place, number] : sensor_of) {
        number = ++next;
        text += number_text(place.first) + ' ' + number_text(place.second) + '\n';
    }
    text += std::to_string(picks.size()) + "\n# s g t err\n";
    // Both stations of each pick were looked up and entered above, so none of these at() calls can
    // miss.
    for (const station_pick& pick : picks) {
        const station_position& s = shots.at(pick.shot);
        const station_position& r = receivers.at(pick.receiver);
        text += std::to_string(sensor_of.at({s.x_m, s.z_m})) + ' ' +
                std::to_string(sensor_of.at({r.x_m, r.z_m})) + ' ' + number_text(pick.t_s) + ' ' +
                number_text(pick.uncertainty_s) + '\n';
    }
    return text;
}

}  // namespace raykite
