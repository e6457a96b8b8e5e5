/*
 * Writes the layer model out as text tables and binary model files and echoes it to the terminal.
 * Both kinds of write go through saved, which turns a raykite_error into one terminal line and a
 * false result; other exceptions pass through. The save functions drop that result, while
 * finish_run combines the results of its three writes and closes the plot only when all of them
 * succeeded.
 */
#include "driver/model_saving.h"

#include <string>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "model/list_strata.h"
#include "model/model_file.h"

namespace raykite {
namespace {

void list_model(const layer_model& m) {
    list_strata(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob);
}

// A file that cannot be written (a full disk, no permission) is said in one line; the model
// stays in memory and the next save tries again.
template <class Write>
bool saved(Write&& write) {
    try {
        write();
        return true;
    } catch (const raykite_error& error) {
        say(std::string("not saved: ") + error.what() +
            "; the model is kept in memory and the next save tries again");
        return false;
    }
}

bool save_table(const layer_model& m, const std::string& path) {
    return saved(
        [&] { save_strata_table(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob, path); });
}

bool write_binary(const layer_model& m, const std::string& path) {
    return saved([&] { write_model_file(path, m, model_write_mode::replace); });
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

bool finish_run(const layer_model& model, const run_paths& paths, canvas& plot) {
    bool complete = save_table(model, paths.model_table);
    say("");
    say("MODIFIED MODEL:");
    list_model(model);
    // The write stands to the left of && so that it runs even after an earlier failure; with
    // complete first, a failed table would skip both binary files.
    complete = write_binary(model, paths.model_file) && complete;
    complete = write_binary(model, paths.hidden_model_file) && complete;
    if (!complete) {
        say("raykite keeps running: make room for the files above, then quit again");
        // The plot is still open here, so the run can go on drawing and finish_run can be called
        // again.
        return false;
    }
    say("This model has been written to file:");
    say("***     raykite.out     ***");
    plot.pgend();
    return true;
}

}  // namespace raykite
