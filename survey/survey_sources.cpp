/*
 * Groups the picks of a table into gathers, one per shot, in the order the shots first appear.
 * Both builders keep a map from the shot's key to an index in the result; an index stays valid
 * when the vector grows, where a reference would not.
 */
#include "survey/survey_sources.h"

#include <cstdio>
#include <map>

#include "core/raykite_error.h"

namespace raykite {
namespace {

// The width is a minimum: with width 2, shot 7 gives "shot-07" and shot 120 gives "shot-120".
std::string numbered(const char* prefix, int number, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%s-%0*d", prefix, width, number);
    return text;
}

}  // namespace

std::vector<gather_record> gathers_from_shot_table(const std::vector<shot_block>& blocks,
                                                   double default_uncertainty_s) {
    std::vector<gather_record> gathers;
    std::map<double, std::size_t> by_position;
    for (const shot_block& block : blocks) {
        // The key is the exact position, so blocks with equal xshot_km, such as the two directions
        // of one shot, share a gather.
        const auto found = by_position.try_emplace(block.xshot_km, gathers.size());
        if (found.second) {
            gather_record g;
            g.shot = static_cast<int>(gathers.size()) + 1;
            g.name = numbered("shot", g.shot, 2);
            g.shot_x_km = block.xshot_km;
            gathers.push_back(g);
        }
        gather_record& g = gathers[found.first->second];
        for (const survey_pick& p : block.picks) {
            // Zero and negative uncertainties count as not given.
            const double uncertainty = p.uncertainty_s > 0.0 ? p.uncertainty_s : default_uncertainty_s;
            // Receiver 0 marks a pick without a station.
            g.picks.push_back({0, p.x_km, 0.0, p.t_s, uncertainty, p.code});
        }
    }
    return gathers;
}

gather_record gather_at_shot_point(int shot, const station_table& shots, const std::string& source) {
    const auto found = shots.find(shot);
    if (found == shots.end()) {
        throw raykite_error(source + ": shot point " + std::to_string(shot) +
                            " has no position in the shot stations");
    }
    gather_record g;
    g.shot = shot;
    g.name = numbered("sp", shot, 3);
    g.shot_x_km = found->second.x_m / 1000.0;
    g.shot_elevation_km = found->second.z_m / 1000.0;
    return g;
}

std::vector<gather_record> gathers_from_station_picks(const std::vector<station_pick>& picks,
                                                      const station_table& shots,
                                                      const station_table& receivers,
                                                      const std::string& source) {
    std::vector<gather_record> gathers;
    std::map<int, std::size_t> by_shot;
    for (const station_pick& p : picks) {
        // The receiver is looked up before the shot, so a pick lacking both positions is reported
        // by its receiver.
        const auto receiver = receivers.find(p.receiver);
        if (receiver == receivers.end()) {
            throw raykite_error(source + ": receiver " + std::to_string(p.receiver) +
                                " has no position in the receiver stations");
        }
        const auto found = by_shot.try_emplace(p.shot, gathers.size());
        // Only a shot's first pick needs the shot's position looked up.
        if (found.second) gathers.push_back(gather_at_shot_point(p.shot, shots, source));
        gathers[found.first->second].picks.push_back(
            {p.receiver, receiver->second.x_m / 1000.0, receiver->second.z_m / 1000.0, p.t_s, p.uncertainty_s, p.code});
    }
    return gathers;
}

}  // namespace raykite
