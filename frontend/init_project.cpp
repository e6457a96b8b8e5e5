/*
 * Sets up a project directory in two stages. init_project makes the directories, builds the config
 * text and the starting model in memory and checks the target files. Only then does it write the
 * config, the model and, last, the exchange files. A model built from layer texts passes through
 * model_of_layers and add_layer, which fill the layer_model arrays from index 1 up. Failures are
 * thrown as raykite_error, and a bad setting or layer is refused before any file is written.
 */
#include "frontend/init_project.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

#include "commands/command_table.h"
#include "config/config_text.h"
#include "config/project_directories.h"
#include "core/raykite_error.h"
#include "exchange/field_text.h"
#include "exchange/post_note.h"
#include "frontend/route_lease.h"
#include "frontend/locked_file.h"
#include "interchange/model_text.h"
#include "model/layer_model.h"
#include "model/model_file.h"
#include "model/rho_of_speed.h"

namespace raykite {
namespace {

// One exchange file to create. The name is relative to the exchange directory and the line has no
// line end; init_project adds both, so an empty line gives a file of one line end, not a file of
// no bytes.
struct neutral_file {
    std::string name;
    std::string line;
};

// What each exchange file holds before the first command: "change" says no command is
// waiting; "option" names the redraw, harmless should it ever be taken; the value files
// hold the command table's neutral values.
std::vector<neutral_file> neutral_exchange_files() {
    std::vector<neutral_file> files{{"change", "no"},
                                    {"option", std::to_string(find_command("redraw")->number)},
                                    {std::string(post_file_name), ""},
                                    {std::string(route_lease_file_name), ""}};
    // Commands without a value file are skipped. Names are not checked for duplicates: a value
    // file listed twice would, without force, be refused at its second install.
    for (const command_spec& command : command_table()) {
        if (!command.value_file.empty()) {
            files.push_back({std::string(command.value_file), std::string(command.neutral_value)});
        }
    }
    return files;
}

// The starting model when none is given: two sedimentary layers over a crustal one.
constexpr std::array<std::string_view, 3> default_layers{"2000,3000,1000", "4000,5000,2000",
                                                         "6000,6500,10000"};

// Uses lstat so that a symbolic link counts as existing even when its target is missing. A failed
// lookup for whatever cause reads as "not there".
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

void make_directory(const std::string& path, unsigned mode) {
    // A directory that is already there is accepted and keeps its permissions; mode applies just
    // to a new one. Parents are not created, so a missing parent is an error.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        throw raykite_error("cannot create directory " + path + ": " + std::strerror(errno));
    }
    // EEXIST also comes for a plain file of that name, so the type is looked at here. stat follows
    // links, which lets a link to a directory pass.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        throw raykite_error(path + " is not a directory");
    }
}

config_fields requested_config(const std::vector<std::string>& settings) {
    config_fields values = new_project_config();
    for (const std::string& setting : settings) {
        // Splits at the first '=', so a value may itself hold one: "KEY=a=b" gives the key "KEY"
        // and the value "a=b". Settings are applied in the order given, over the defaults of a new
        // project.
        const auto equals = setting.find('=');
        if (equals == std::string::npos) {
            throw raykite_error("--set " + setting + ": expected KEY=VALUE");
        }
        set_config_value(values, std::string_view(setting).substr(0, equals),
                         std::string_view(setting).substr(equals + 1));
    }
    return values;
}

// One layer from "vt,vb,dz" in m/s and m. The S velocities and densities are those the
// model dialogue proposes: a fluid first layer of density 1.0; below it S velocity 0 and
// densities from the Nafe and Drake curve.
void add_layer(const std::string& layer_text, layer_model& model) {
    const std::string what = "--layer " + layer_text;
    std::array<double, 3> v{};
    std::size_t start = 0;
    // "2000,3000,1000" has commas at 4 and 9, so the fields start at 0, 5 and 10. The last field
    // runs to the end of the text instead of to a comma; with a fourth value, "1,2,3,4", it is
    // "3,4", and parse_real has to judge that.
    for (std::size_t k = 0; k < v.size(); ++k) {
        const auto comma = k + 1 < v.size() ? layer_text.find(',', start) : layer_text.size();
        if (comma == std::string::npos) throw raykite_error(what + ": expected VT,VB,DZ");
        v[k] = parse_real(std::string_view(layer_text).substr(start, comma - start), what);
        start = comma + 1;
    }
    // The velocity tests are written as !(x > 0) so that a NaN, which fails every comparison, is
    // refused too. A thickness of exactly 0 is allowed.
    if (!(v[0] > 0.0) || !(v[1] > 0.0) || v[2] < 0.0) {
        throw raykite_error(what + ": velocities must be above 0 and the thickness not negative");
    }
    // Checked before nl grows, so a full model is refused unchanged. A model of max_layers layers
    // still gets its terminator from model_of_layers, at index max_layers + 1, and vt must have
    // room for it.
    if (model.nl == max_layers) {
        throw raykite_error(what + ": a model holds at most " + std::to_string(max_layers) +
                            " layers");
    }
    const int i = ++model.nl;
    // Divided in double and rounded once, so that 1500 m/s is stored as exactly 1.5 km/s.
    model.vt[i] = static_cast<float>(v[0] / 1000.0);
    model.vb[i] = static_cast<float>(v[1] / 1000.0);
    model.dz[i] = static_cast<float>(v[2] / 1000.0);
    model.vst[i] = 0.0f;
    model.vsb[i] = 0.0f;
    model.rhot[i] = 1.0f;
    model.rhob[i] = 1.0f;
    // The densities of 1.0 set above stay for layer 1 alone; from layer 2 down they are replaced.
    // rho_of_speed gets the speeds already converted to km/s.
    if (i > 1) {
        rho_of_speed(model.vt[i], model.rhot[i], 3);
        rho_of_speed(model.vb[i], model.rhob[i], 3);
    }
}

}  // namespace

layer_model model_of_layers(const std::vector<std::string>& layers) {
    layer_model model;
    if (layers.empty()) {
        for (const std::string_view layer_text : default_layers)
            add_layer(std::string(layer_text), model);
    }
    // Does nothing when the list is empty, so the default layers and given ones never mix. Order
    // matters: the first text becomes layer 1, the one treated as fluid.
    for (const std::string& layer_text : layers) add_layer(layer_text, model);
    // The terminating element, as the model dialogue leaves it.
    model.vt[model.nl + 1] = -1.0f;
    return model;
}

namespace {

// The starting model from --model, in the form --model-format or the file's name says.
layer_model model_from_file(const init_request& request) {
    if (!request.layers.empty()) throw raykite_error("give --layer or --model, not both");
    std::optional<model_format> format;
    if (!request.model_format.empty()) {
        format = model_format_named(request.model_format);
        if (!format) {
            throw raykite_error("--model-format takes binary, nd, csv or table, not " +
                                request.model_format);
        }
    }
    // An unset format leaves the choice to load_model; a format that was named but is unknown has
    // already been refused above.
    model_reading reading = load_model(request.model_file, format);
    for (const std::string& note : reading.notes) std::cout << " " << note << "\n";
    return reading.model;
}

}  // namespace

void init_project(const init_request& request) {
    // Comes first because the project directories are then looked up inside it. Directories are
    // made ahead of the checks, so a refused run can leave new directories behind, but no files.
    if (!request.directory.empty()) make_directory(request.directory, 0755);
    const project_directories found = request.directory.empty()
                                          ? find_project_directories()
                                          : project_directories_in(request.directory);
    const std::string project = found.project.string();
    const std::string exchange = found.exchange.string();
    make_directory(exchange, 0700);

    // Everything is checked before the first file is written.
    const std::string config_path = project + "/raykite.config";
    const std::string model_path = project + "/raykite.out";
    std::string config;
    layer_model model;
    // The config text and the model are completed here in memory, so a bad setting or an
    // unreadable model file throws while the project's files are still as they were.
    if (!request.exchange_only) {
        config = config_text(requested_config(request.settings));
        if (request.model && (!request.layers.empty() || !request.model_file.empty())) {
            throw raykite_error("give one starting model, not also --layer or --model");
        }
        // A model handed over in memory comes first, then a model file, then the layers, which
        // fall back to the defaults when empty. model_from_file takes the whole request because it
        // also refuses layers given beside a file.
        model = request.model               ? *request.model
                : request.model_file.empty() ? model_of_layers(request.layers)
                                             : model_from_file(request);
    } else if (!request.settings.empty() || !request.layers.empty() ||
               !request.model_file.empty() || request.model) {
        throw raykite_error(
            "--exchange-only writes no raykite.config and no model, so --set "
            ", --layer and --model do not apply");
    }
    std::vector<std::string> targets;
    if (!request.exchange_only) targets = {config_path, model_path};
    const std::vector<neutral_file> exchange_files = neutral_exchange_files();
    for (const neutral_file& file : exchange_files) targets.push_back(exchange + "/" + file.name);
    // Looks at all targets before writing one, so that a single existing file stops the run with
    // nothing changed. The writes below still refuse an existing file themselves, since one may
    // appear after this look.
    if (!request.force) {
        for (const std::string& path : targets) {
            if (exists(path)) {
                throw raykite_error(path +
                                    " already exists; nothing was written (use --force "
                                    "to replace it)");
            }
        }
    }

    // One deadline for all the locked installs together, not one per file: with 5 seconds, a lock
    // that takes 4 to come free leaves about 1 for the rest. It starts after the checks, so a slow
    // model load does not use it up.
    const deadline limit = deadline_after(request.timeout_seconds);
    if (!request.exchange_only) {
        install_file_locked(config_path, config, 0644, request.force, limit);
        if (!request.quiet) std::cout << " created " << config_path << "\n";
        write_model_file(model_path, model,
                         request.force ? model_write_mode::replace : model_write_mode::create_new);
        if (!request.quiet)
            std::cout << " created " << model_path << " (" << model.nl << " layers)\n";
    }
    // Nothing is rolled back: if one of these installs throws, the files written before it stay,
    // and a second run then needs force.
    for (const neutral_file& file : exchange_files) {
        install_file_locked(exchange + "/" + file.name, file.line + "\n", 0600, request.force,
                            limit);
    }
    if (!request.quiet) std::cout << " created the exchange files in " << exchange << "\n";
}

}  // namespace raykite
