// A survey on disk: a folder holding survey.json and one folder per gather, each a raykite
// project (raykite.config, the model raykite.out, the picks file picks.txt and the exchange
// directory) with gather.json beside it. gather.json keeps what a raykite project has no
// place for: the shot's position, elevation and depth, and the field picks by receiver
// position and elevation with their times from the shot, from which picks.txt is written
// (offsets and times reduced to the survey's datum, see survey_statics.h).
//
// The gathers of survey.json are in order along the line (shot position, then name), so that
// neighbours in the list are neighbours on the profile. Lengths are km, times s.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/layer_model.h"

namespace raykite {

struct gather_pick {
    int receiver = 0;  // station number; 0 where the table named none
    double receiver_x_km = 0.0;
    double receiver_elevation_km = 0.0;
    double t_s = 0.0;  // from the shot, as picked
    double uncertainty_s = 0.0;
    int code = 1;
    bool automatic = false;  // made by the automatic picker, not checked by hand since
};

struct gather_record {
    std::string name;  // also its folder's name
    int shot = 0;      // station number or shot number; 0 where none is known
    double shot_x_km = 0.0;
    double shot_elevation_km = 0.0;  // of the ground at the shot
    double shot_depth_km = 0.0;      // below the ground
    std::vector<gather_pick> picks;
    std::string traces;       // the trace file the gather was made from, if any
    std::vector<double> record_receivers_x_km;  // the receivers of `traces`, as its geometry places them
    double time_term_s = 0.0;  // the last joint fit's static of this gather
    std::string picks_file_digest;  // of picks.txt as this tool last wrote it
};

enum class statics_mode {
    model,     // source and receiver depths below the datum into the model's geometry
    vertical,  // corrections of depth / replacement velocity
    ray,       // corrections along the ray: depth * sqrt(1/v^2 - p^2)
};

struct statics_settings {
    statics_mode mode = statics_mode::model;
    double replacement_velocity_kmps = 0.0;  // 0: none given
    std::optional<double> datum_elevation_km;  // none: the highest shot or receiver
};

struct survey_record {
    std::string directory;
    statics_settings statics;
    std::vector<gather_record> gathers;  // in order along the line
};

// "left", "right" or "both": where the gather's receivers lie from its shot, those of its
// trace record where it has one (whatever was picked), else those of its picks.
std::string gather_side(const gather_record& gather);

// The offset at which the gather's picks file and trace panel place a receiver: signed
// (receiver - shot) on a gather with receivers on both sides, else the distance, as
// raykite-segy places the traces of --side both, positive and negative.
double gather_offset_km(const gather_record& gather, double receiver_x_km);

// The folder of a gather.
std::string gather_directory(const survey_record& survey, const gather_record& gather);

// Sorts the gathers along the line and checks their names (letters, digits, '-', '_', '.',
// not starting with '.', each once); throws raykite_error naming the gather otherwise.
void order_gathers(std::vector<gather_record>& gathers);

// Reads survey.json and every gather.json of `directory`; throws raykite_error naming the
// file for a missing or malformed one.
survey_record read_survey(const std::string& directory);

// Writes every gather.json, then survey.json, each whole.
void write_survey(const survey_record& survey);

// The survey's datum: as set, or the highest ground at a shot or receiver.
double datum_elevation_km(const survey_record& survey);

const char* statics_mode_name(statics_mode mode);
std::optional<statics_mode> statics_mode_named(const std::string& name);

}  // namespace raykite
