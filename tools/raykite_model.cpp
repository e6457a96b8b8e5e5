// raykite-model: the model file in its text forms. Shows a model as the program lists it,
// exports the binary model file as .nd, CSV or the model table, and imports those forms into
// a binary model file.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "interchange/model_text.h"
#include "model/list_strata.h"
#include "model/model_file.h"
#include "core/argument_reader.h"
#include "core/file_output.h"
#include "core/program_main.h"
#include "core/raykite_error.h"

namespace raykite {
namespace {

constexpr const char* usage =
    "usage: raykite-model show MODEL [--format F]\n"
    "       raykite-model export MODEL --format nd|csv|table [-o FILE] [--force]\n"
    "       raykite-model import FILE [--format nd|csv|table] -o MODEL [--force]\n"
    "Shows, exports and imports raykite's model. MODEL is a binary model file (raykite.out)\n"
    "unless its name ends in .nd, .csv, .txt or .table, or --format says otherwise.\n"
    "  show      the model table as raykite lists it\n"
    "  export    the binary model as text, on standard output or into FILE\n"
    "  import    a text model into the binary model file MODEL\n"
    "  --format  nd, csv or table (for show also binary)\n"
    "  -o FILE   the file to write; an existing file is replaced only with --force\n";

// The command line after parsing. An empty format means that none was given: show passes that on
// to the loader, import goes by the file name, and export refuses it.
struct model_request {
    std::string action;
    std::string input;
    std::optional<model_format> format;
    std::string output;
    bool force = false;
};

// Empty when --help or --version was answered.
std::optional<model_request> parse(const std::vector<std::string>& arguments) {
    model_request request;
    argument_reader line("raykite-model", usage);
    // The callbacks fill request while line.parse runs further down, so the checks on action and
    // input have to come after that call.
    line.value("--format",
               [&](const std::string& name) {
                   request.format = model_format_named(name);
                   if (!request.format) {
                       throw raykite_error("--format takes nd, csv, table or binary, not " + name);
                   }
               })
        .value("-o", [&](const std::string& text) { request.output = text; })
        .flag("--force", [&] { request.force = true; })
        .operands([&](const std::string& argument) {
            // Operands are told apart by order: the first is the action, the second the input
            // file. In "show a.nd b.nd" the third word is refused by name.
            if (request.action.empty()) {
                request.action = argument;
            } else if (request.input.empty()) {
                request.input = argument;
            } else {
                throw raykite_error("one model file only, not also " + argument);
            }
        });
    if (!line.parse(arguments)) return std::nullopt;
    // Settling the action here lets run treat whatever is neither show nor export as import.
    if (request.action != "show" && request.action != "export" && request.action != "import") {
        throw raykite_error("the first argument is show, export or import (see --help)");
    }
    if (request.input.empty()) throw raykite_error(request.action + " needs a model file");
    return request;
}

// Prints the reader's notes on standard error, which keeps them out of a model listing on standard
// output.
void print_notes(const model_reading& reading) {
    for (const std::string& note : reading.notes)
        std::fprintf(stderr, "raykite-model: %s\n", note.c_str());
}

// Compares two models layer by layer, from 1 to nl, with exact equality and no tolerance, since
// its purpose is to detect digits lost in text. A NaN in either model makes them differ.
bool same_layers(const layer_model& a, const layer_model& b) {
    if (a.nl != b.nl) return false;
    for (int i = 1; i <= a.nl; ++i) {
        if (a.vt[i] != b.vt[i] || a.vb[i] != b.vb[i] || a.dz[i] != b.dz[i] ||
            a.vst[i] != b.vst[i] || a.vsb[i] != b.vsb[i] || a.rhot[i] != b.rhot[i] ||
            a.rhob[i] != b.rhob[i]) {
            return false;
        }
    }
    return true;
}

// Converts a binary model file to text. The format option names the output here, whereas for show
// and import it describes the input; the input of export is read as binary whatever its name.
void export_model(const model_request& request) {
    if (!request.format || *request.format == model_format::binary) {
        throw raykite_error("export needs --format nd, csv or table");
    }
    const std::string target = request.output.empty() ? "standard output" : request.output;
    layer_model model;
    read_model_file(request.input, model);
    const std::string text = model_text(model, *request.format, target);
    // Only the table's fixed 5 decimals can lose digits; say so rather than round silently.
    if (!same_layers(read_model_text(text, *request.format, target).model, model)) {
        std::fprintf(stderr,
                     "raykite-model: note: the table's 5 decimals round some of the model's "
                     "values; nd and csv carry them exactly\n");
    }
    if (request.output.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else if (request.force) {
        // With --force an existing file is replaced; otherwise the call that creates a new file is
        // used. Both come after the conversion, so an exception while making the text leaves the
        // target untouched.
        replace_file(request.output, text);
    } else {
        create_new_file(request.output, text);
    }
}

// Converts a text model to a binary file. The output name and the format are checked before the
// input is loaded, so a faulty command line costs no work.
void import_model(const model_request& request) {
    if (request.output.empty()) throw raykite_error("import needs -o MODEL, the binary model file");
    // An explicit format takes precedence over the file name, so a table called model.dat can be
    // imported with --format table.
    const model_format format =
        request.format ? *request.format : model_format_of_path(request.input);
    // Catches both an explicit binary format and a name from which no text format follows.
    if (format == model_format::binary) {
        throw raykite_error(request.input +
                            ": give --format nd, csv or table for a name without .nd, .csv, "
                            ".txt or .table");
    }
    const model_reading reading = load_model(request.input, format);
    // The notes come before the write, so they are seen even if the output file cannot be created.
    print_notes(reading);
    write_model_file(request.output, reading.model,
                     request.force ? model_write_mode::replace : model_write_mode::create_new);
    std::printf(" wrote %s: %d layers\n", request.output.c_str(), reading.model.nl);
}

int run(const std::vector<std::string>& arguments) {
    const std::optional<model_request> parsed = parse(arguments);
    // Help or version has already been answered, which counts as success.
    if (!parsed) return 0;
    const model_request& request = *parsed;
    if (request.action == "show") {
        const model_reading reading = load_model(request.input, request.format);
        print_notes(reading);
        const layer_model& m = reading.model;
        // Show hands over the layer arrays whole, and the layer count tells the listing how many
        // entries are in use.
        list_strata(m.nl, m.vt, m.vb, m.dz, m.vst, m.vsb, m.rhot, m.rhob);
    } else if (request.action == "export") {
        export_model(request);
    } else {
        import_model(request);
    }
    return 0;
}

}  // namespace
}  // namespace raykite

int main(int argc, char** argv) {
    return raykite::run_program("raykite-model", [&] {
        return raykite::run(std::vector<std::string>(argv + 1, argv + argc));
    });
}
