#include "survey/survey_exports.h"

namespace raykite {

std::vector<shot_block> survey_shot_blocks(const survey_record& survey) {
    std::vector<shot_block> blocks;
    for (const gather_record& g : survey.gathers) {
        for (const int direction : {-1, 1}) {
            shot_block block;
            block.xshot_km = g.shot_x_km;
            block.direction = direction;
            for (const gather_pick& p : g.picks) {
                const bool left = p.receiver_x_km < g.shot_x_km;
                if (left == (direction == -1)) {
                    block.picks.push_back({p.receiver_x_km, p.t_s, p.uncertainty_s, p.code});
                }
            }
            if (!block.picks.empty()) blocks.push_back(std::move(block));
        }
    }
    return blocks;
}

sensor_table survey_sensor_table(const survey_record& survey) {
    sensor_table table;
    for (const gather_record& g : survey.gathers) {
        const int shot = sensor_number(table, g.shot_x_km * 1000.0,
                                       (g.shot_elevation_km - g.shot_depth_km) * 1000.0);
        for (const gather_pick& p : g.picks) {
            const int geophone =
                sensor_number(table, p.receiver_x_km * 1000.0, p.receiver_elevation_km * 1000.0);
            table.data.push_back({shot, geophone, p.t_s, p.uncertainty_s});
        }
    }
    return table;
}

std::vector<section_column> survey_columns(const survey_record& survey,
                                           const std::vector<survey_gather>& gathers) {
    std::vector<section_column> columns;
    for (std::size_t k = 0; k < gathers.size(); ++k) {
        columns.push_back({survey.gathers[k].name, survey.gathers[k].shot_x_km, gathers[k].model});
    }
    return columns;
}

}  // namespace raykite
