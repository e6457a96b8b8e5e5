#include "model/strata_setup.h"

#include "config/project_config.h"
#include "config/raykite_settings.h"
#include "core/read_par.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "model/list_strata.h"
#include "model/model_file.h"
#include "model/strata_dialogue.h"

namespace raykite {
namespace {

// The reading path: the default file, or a typed name when it is missing.
void read_strata(std::string model_path, layer_model& model) {
    if (!file_exists(model_path)) {
        say("Default file raykite.out is missing!");
        for (;;) {
            say("INPUT FILE NAME ?? ");
            read_whole_line("a model file name", exchange_path_width, model_path);
            if (file_exists(model_path)) break;
            say("FILE DOES NOT EXIST, TRY AGAIN WITH A NEW NAME");
        }
    }
    read_model_file(model_path, model);
    list_strata(model.nl, model.vt, model.vb, model.dz, model.vst, model.vsb, model.rhot,
                model.rhob);
}

}  // namespace

void strata_setup(layer_array& vt, layer_array& vb, layer_array& dz, layer_array& vst,
                  layer_array& vsb, layer_array& rhot, layer_array& rhob, int& nl) {
    std::string project;
    project_config(text_field("RAYKITE", exchange_path_width), project);
    const std::string config_path = join_path(project, "raykite.config", exchange_path_width);
    const std::string model_path = join_path(project, "raykite.out", exchange_path_width);
    // A configuration that cannot be read asks for neither a previous nor a new model.
    const raykite_settings settings =
        read_raykite_settings(config_path).value_or(raykite_settings{});

    // Work on a copy so that the caller's arrays change only with a complete model.
    layer_model model{nl, vt, vb, dz, vst, vsb, rhot, rhob};
    bool create = false;
    if (!settings.previous_model && settings.new_model) {
        say("1- CREATE A GRADIENT VEL. MODEL (Binary FORMAT)");
        int choice = 0;
        read_par_i4("0- READ/MODIFY OLD MODEL ", choice);
        create = choice != 0;
    } else if (!(settings.previous_model && !settings.new_model)) {
        say("strata_setup, unexpected model answer");
    }
    if (create) {
        create_strata(model);
        offer_model_save(model);
    } else {
        read_strata(model_path, model);
    }
    vt = model.vt;
    vb = model.vb;
    dz = model.dz;
    vst = model.vst;
    vsb = model.vsb;
    rhot = model.rhot;
    rhob = model.rhob;
    nl = model.nl;
}

}  // namespace raykite
