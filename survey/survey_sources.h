// The gathers of a survey from the tables it starts from.
#pragma once

#include <string>
#include <vector>

#include "gather/station_geometry.h"
#include "interchange/shot_picks.h"
#include "interchange/station_picks.h"
#include "survey/survey_folder.h"

namespace raykite {

// One gather per shot of a multi-shot table ("shot-01", ... in the table's order; receivers
// at the table's x, elevation 0; the shot on the ground), every pick of both directions.
// Picks without an uncertainty get `default_uncertainty_s`.
std::vector<gather_record> gathers_from_shot_table(const std::vector<shot_block>& blocks,
                                                   double default_uncertainty_s);

// One gather per shot station of a station pick table ("sp-001", ...), shot and receiver
// positions and elevations from the station files (m, turned into km). Throws raykite_error
// naming `source` and the station of a pick that has no position.
// The gather of shot point `shot` without picks ("sp-NNN"), placed by the shot stations;
// throws raykite_error naming `source` when the station has no position.
gather_record gather_at_shot_point(int shot, const station_table& shots, const std::string& source);

std::vector<gather_record> gathers_from_station_picks(const std::vector<station_pick>& picks,
                                                      const station_table& shots,
                                                      const station_table& receivers,
                                                      const std::string& source);

}  // namespace raykite
