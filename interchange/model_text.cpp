/*
 * Routes a model between its file or text and the reader or writer of its form, and keeps the
 * rules those forms share. load_model settles the form and goes either to the binary reader or
 * through read_model_text; model_text goes the other way, checking each layer before a writer sees
 * it. layer_fault is the one test behind both model_text and check_layer, so reading and writing
 * refuse the same values. Layers count from 1, and the element after the last one marks the end.
 */
#include "interchange/model_text.h"

#include <array>
#include <optional>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "interchange/csv_model.h"
#include "interchange/nd_model.h"
#include "interchange/table_model.h"
#include "interchange/text_input.h"
#include "model/impossible_layer.h"
#include "model/model_file.h"

namespace raykite {
namespace {

// The size is compared first because the subtraction is unsigned and would wrap for a text shorter
// than the ending.
bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::optional<model_format> model_format_named(std::string_view name) {
    if (name == "binary") return model_format::binary;
    if (name == "nd") return model_format::nd;
    if (name == "csv") return model_format::csv;
    if (name == "table") return model_format::table;
    return std::nullopt;
}

// Case matters: "line.CSV" matches no ending and is taken as binary.
model_format model_format_of_path(const std::string& path) {
    if (ends_with(path, ".nd")) return model_format::nd;
    if (ends_with(path, ".csv")) return model_format::csv;
    if (ends_with(path, ".txt") || ends_with(path, ".table")) return model_format::table;
    return model_format::binary;
}

model_reading read_model_text(std::string_view text, model_format format,
                              const std::string& source) {
    // Only the nd reader returns notes of its own; the other two return a bare model, paired here
    // with an empty list. The binary case leaves the switch for the throw below.
    switch (format) {
        case model_format::nd:
            return read_nd_model(text, source);
        case model_format::csv:
            return {read_csv_model(text, source), {}};
        case model_format::table:
            return {read_table_model(text, source), {}};
        case model_format::binary:
            break;
    }
    throw raykite_error(source + ": a binary model file is not read as text");
}

std::string model_text(const layer_model& model, model_format format, const std::string& target) {
    // Checked before the loop, which uses nl as the limit for indexing the layer arrays.
    if (model.nl < 1 || model.nl > max_layers) {
        throw raykite_error(target + ": a model of " + std::to_string(model.nl) +
                            " layers has no text form (1 to " + std::to_string(max_layers) + ")");
    }
    // A model may come from somewhere other than a text reader, so its values are tested again
    // here; the first faulty layer ends the writing before any text is made.
    for (int i = 1; i <= model.nl; ++i) {
        const std::string fault = layer_fault(model.vt[i], model.vb[i], model.dz[i], model.vst[i],
                                              model.vsb[i], model.rhot[i], model.rhob[i]);
        if (!fault.empty())
            throw raykite_error(target + ": layer " + std::to_string(i) + ": " + fault);
    }
    switch (format) {
        case model_format::nd:
            return nd_model_text(model, target);
        case model_format::csv:
            return csv_model_text(model);
        case model_format::table:
            return table_model_text(model, target);
        case model_format::binary:
            break;
    }
    throw raykite_error(target + ": a binary model file is not written as text");
}

model_reading load_model(const std::string& path, std::optional<model_format> format) {
    // A format given by the caller wins over the file's extension.
    const model_format form = format ? *format : model_format_of_path(path);
    if (form == model_format::binary) {
        model_reading reading;
        read_model_file(path, reading.model);
        return reading;
    }
    return read_model_text(read_text_file(path), form, path);
}

std::string layer_fault(float vt, float vb, float dz, float vst, float vsb, float rhot,
                        float rhob) {
    // The order must match both layer_values and the layer_value enumerators, since one enumerator
    // indexes the names and the values alike.
    static constexpr std::array<const char*, 7> names{
        "P velocity at the top", "P velocity at the base", "thickness",
        "S velocity at the top", "S velocity at the base", "density at the top",
        "density at the base"};
    const layer_values values{vt, vb, dz, vst, vsb, rhot, rhob};
    std::optional<impossible_value> found = impossible_value_in(values);
    // Beyond what every layer needs, a text form gives S velocities and densities, which
    // may be 0 (a fluid) but never below it.
    for (const layer_value v :
         {layer_value::vst, layer_value::vsb, layer_value::rhot, layer_value::rhob}) {
        const float number = values[static_cast<std::size_t>(v)];
        // The first fault found is kept: with vst -1 and rhot -2 only the S velocity is reported.
        // A value of -0.0 passes, as it is not less than 0.
        if (!found && number < 0.0f) found = impossible_value{v, number, value_fault::negative};
    }
    if (!found) return {};
    const std::string said =
        std::string(names[static_cast<std::size_t>(found->value)]) + " " + free_real(found->number);
    switch (found->fault) {
        case value_fault::not_finite:
            return said + " is not a finite number";
        case value_fault::not_positive:
            return said + " is not above 0";
        case value_fault::negative:
            return said + " is below 0";
        case value_fault::out_of_range:
            break;
    }
    // An out-of-range value leaves the switch and gets its unit here: km for a thickness, km/s for
    // anything else.
    const char* unit = found->value == layer_value::dz ? " km " : " km/s ";
    return said + unit + out_of_range_words(found->value);
}

// Writes at nl + 1, so the arrays need an element at max_layers + 1 for a full model. A vt of -1
// can mark the end because a real layer's P velocity is above 0.
void end_model(layer_model& model) {
    const int end = model.nl + 1;
    model.vt[end] = -1.0f;
    for (auto* values : {&model.vb, &model.dz, &model.vst, &model.vsb, &model.rhot, &model.rhob}) {
        (*values)[end] = 0.0f;
    }
}

// The limit is tested before nl grows, so a refused layer leaves the count as it was. The caller
// fills the arrays at the returned number and then calls check_layer.
int begin_layer(layer_model& model, const std::string& source, std::size_t line) {
    if (model.nl == max_layers) {
        refuse_line(source, line,
                    "makes layer " + std::to_string(max_layers + 1) +
                        "; raykite's model holds at most " + std::to_string(max_layers));
    }
    return ++model.nl;
}

// Call it once all seven values of layer i are set, as it judges them together.
void check_layer(const layer_model& model, int i, const std::string& source, std::size_t line) {
    const std::string fault = layer_fault(model.vt[i], model.vb[i], model.dz[i], model.vst[i],
                                          model.vsb[i], model.rhot[i], model.rhob[i]);
    if (!fault.empty()) refuse_line(source, line, fault);
}

// Must come after the last layer is begun: the terminator's place follows from the final nl, and a
// later begin_layer would hand out that same element.
void end_read_model(layer_model& model, const std::string& source, const std::string& what) {
    if (model.nl == 0) throw raykite_error(source + ": holds no " + what);
    end_model(model);
}

}  // namespace raykite
