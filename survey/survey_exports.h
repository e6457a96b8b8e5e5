// The picks of every gather of a survey in the tables 2-D codes start from, and the columns
// of its section.
#pragma once

#include <vector>

#include "gather/station_geometry.h"
#include "interchange/station_picks.h"
#include "survey/joint_fit.h"
#include "survey/survey_folder.h"
#include "survey/survey_section.h"

namespace raykite {

// The survey's picks by station, for the writers of interchange/station_picks.h: shot k the
// k-th gather (at its shot's place: x, and its ground's elevation less the shot's depth),
// receivers numbered once per place along the line (within 1 mm); times as picked.
struct survey_stations {
    std::vector<station_pick> picks;
    station_table shots;
    station_table receivers;
};
survey_stations survey_station_picks(const survey_record& survey);

// One column per gather at its shot position, with the model its project holds.
std::vector<section_column> survey_columns(const survey_record& survey,
                                           const std::vector<survey_gather>& gathers);

}  // namespace raykite
