/*
 * Turns a survey's gathers into station tables with flat picks that refer to them by number, and
 * pairs gather positions with models for the section; both only read their arguments.
 */
#include "survey/survey_exports.h"

#include <cmath>
#include <map>
#include <utility>

namespace raykite {

survey_stations survey_station_picks(const survey_record& survey) {
    survey_stations stations;
    std::map<std::pair<long long, long long>, int> receiver_at;  // by place in mm
    for (std::size_t k = 0; k < survey.gathers.size(); ++k) {
        const gather_record& g = survey.gathers[k];
        const int shot = static_cast<int>(k) + 1;
        stations.shots[shot] = {g.shot_x_km * 1000.0, 0.0,
                                (g.shot_elevation_km - g.shot_depth_km) * 1000.0};
        for (const gather_pick& p : g.picks) {
            const std::pair<long long, long long> place{std::llround(p.receiver_x_km * 1e6),
                                                        std::llround(p.receiver_elevation_km * 1e6)};
            // The map's size is taken before the insertion, so numbers run 1, 2, 3 without gaps.
            // Receivers at 0.0100002 and 0.0100004 km both round to 10000 mm and share a number;
            // the first one seen gives the coordinates.
            const auto found =
                receiver_at.try_emplace(place, static_cast<int>(receiver_at.size()) + 1);
            if (found.second) {
                stations.receivers[found.first->second] = {p.receiver_x_km * 1000.0, 0.0,
                                                           p.receiver_elevation_km * 1000.0};
            }
            stations.picks.push_back({shot, found.first->second, p.t_s, p.uncertainty_s, p.code});
        }
    }
    return stations;
}

std::vector<section_column> survey_columns(const survey_record& survey,
                                           const std::vector<survey_gather>& gathers) {
    std::vector<section_column> columns;
    // Records and models are paired by index, so `gathers` must follow the order of survey.gathers
    // and be no longer.
    for (std::size_t k = 0; k < gathers.size(); ++k) {
        columns.push_back({survey.gathers[k].name, survey.gathers[k].shot_x_km, gathers[k].model});
    }
    return columns;
}

}  // namespace raykite
