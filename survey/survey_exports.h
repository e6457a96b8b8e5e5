// The picks of every gather of a survey in the tables 2-D codes start from, and the columns
// of its section.
#pragma once

#include <vector>

#include "interchange/sensor_table.h"
#include "interchange/shot_picks.h"
#include "survey/joint_fit.h"
#include "survey/survey_folder.h"
#include "survey/survey_section.h"

namespace raykite {

// The multi-shot table's blocks: per gather, the picks left of the shot (direction -1) and
// those at or right of it (+1), receiver positions along the line, times as picked.
std::vector<shot_block> survey_shot_blocks(const survey_record& survey);

// Sensors (every shot and receiver: x and elevation in m; a shot at its depth below the
// ground) and one datum per pick: times as picked.
sensor_table survey_sensor_table(const survey_record& survey);

// One column per gather at its shot position, with the model its project holds.
std::vector<section_column> survey_columns(const survey_record& survey,
                                           const std::vector<survey_gather>& gathers);

}  // namespace raykite
