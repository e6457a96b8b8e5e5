#include "driver/model_saving.h"

#include "core/terminal.h"
#include "model/list_strata.h"
#include "model/model_file.h"

namespace raykite {
namespace {

void list_model(const layer_model& m) {
    list_strata(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob);
}

void save_table(const layer_model& m, const std::string& path) {
    save_strata_table(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob, path);
}

void write_binary(const layer_model& m, const std::string& path) {
    write_model_file(path, m, model_write_mode::replace);
}

}  // namespace

void save_before_layer_change(const layer_model& model, const run_paths& paths) {
    say("");
    say("modified model prior to layer change:");
    list_model(model);
    write_binary(model, paths.model_file);
    save_table(model, paths.model_table);
}

void save_working_table(const layer_model& model, const run_paths& paths) {
    save_table(model, paths.working_table);
}

void save_model_file(const layer_model& model, const run_paths& paths) {
    write_binary(model, paths.model_file);
}

void finish_run(const layer_model& model, const run_paths& paths, canvas& plot) {
    save_table(model, paths.model_table);
    say("");
    say("MODIFIED MODEL:");
    list_model(model);
    write_binary(model, paths.model_file);
    write_binary(model, paths.hidden_model_file);
    say("This model has been written to file:");
    say("***     raykite.out     ***");
    plot.pgend();
}

}  // namespace raykite
