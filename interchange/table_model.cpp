/*
 * Converts a layer model from and to a table of fixed-width columns. Reading takes one layer per
 * line: begin_layer opens it, the pointers from layer_fields fill it, and check_layer judges it
 * before the next line. Writing goes over the model twice, first to test each layer as its rounded
 * decimals would read back, then to build the text, so a model that fails the test throws before
 * any table exists.
 */
#include "interchange/table_model.h"

#include <array>
#include <charconv>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "interchange/model_text.h"
#include "interchange/text_input.h"
#include "model/strata_table.h"

namespace raykite {
namespace {

constexpr std::size_t number_width = 4;
constexpr std::size_t value_width = 8;
// 4 + 9 * 8 = 76 characters.
constexpr std::size_t line_width = number_width + 9 * value_width;
// The columns read, by their place among the nine values.
constexpr std::array<std::size_t, 7> read_columns = {0, 1, 2, 5, 6, 7, 8};

}  // namespace

layer_model read_table_model(std::string_view text, const std::string& source) {
    layer_model model;
    // The entries point into `model`, so storing through them below fills the layer in place.
    const auto fields = layer_fields(model);
    std::size_t line = 0;
    for (const std::string_view content : text_lines(text)) {
        ++line;
        const std::string_view shown = stripped(content);
        if (shown.empty() || shown.front() == '#') continue;
        const std::string_view number_text = stripped(content.substr(0, number_width));
        int number = 0;
        const auto [end, error] =
            std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
        // The whole number field must be digits, so "1a" is refused. The exact length also ensures
        // that the substr calls below start inside the line.
        if (error != std::errc() || end != number_text.data() + number_text.size() ||
            trimmed(content).size() != line_width) {
            refuse_line(source, line,
                        "not a layer line of the table (a layer number in 4 columns, then nine "
                        "values in 8 columns each)");
        }
        // Layers must run on without gaps or repeats: after two layers only number 3 is accepted.
        if (number != model.nl + 1) {
            refuse_line(source, line,
                        "layer " + std::to_string(number) + " where " +
                            std::to_string(model.nl + 1) + " comes next");
        }
        const int i = begin_layer(model, source, line);
        // Field f sits in the column read_columns[f], so the two orders must stay in step. For f =
        // 3 that is place 5, starting at character 4 + 5 * 8 = 44 counted from 0; places 3 and 4
        // are never looked at.
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::string_view value_text =
                stripped(content.substr(number_width + read_columns[f] * value_width, value_width));
            float value = 0.0f;
            if (!parse_float(value_text, value)) {
                refuse_line(source, line,
                            "value " + std::to_string(read_columns[f] + 1) + ", " +
                                quoted(value_text) + ", is not a number");
            }
            (*fields[f])[i] = value;
        }
        check_layer(model, i, source, line);
    }
    end_read_model(model, source, "layer lines");
    return model;
}

std::string table_model_text(const layer_model& model, const std::string& target) {
    const auto fields = layer_fields(model);
    for (int i = 1; i <= model.nl; ++i) {
        std::array<float, 7> rounded{};
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::string text = fixed_8_5((*fields[f])[i]);
            // Asterisks are what a value too wide for the field turns into, and they could not be
            // read back.
            if (text == "********") {
                throw raykite_error(target + ": layer " + std::to_string(i) + " holds " +
                                    free_real((*fields[f])[i]) +
                                    ", too wide for the table's 8 columns; use nd or csv");
            }
            // Keeps the value a reader would get, so that layer_fault judges the rounded layer and
            // not the exact one.
            parse_float(stripped(text), rounded[f]);
        }
        // A velocity below 0.000005 km/s rounds to 0, which the reader refuses.
        const std::string fault = layer_fault(rounded[0], rounded[1], rounded[2], rounded[3],
                                              rounded[4], rounded[5], rounded[6]);
        if (!fault.empty()) {
            throw raykite_error(target + ": layer " + std::to_string(i) +
                                " in 5 decimals: " + fault + "; use nd or csv");
        }
    }
    std::string table;
    strata_table(strata_file_header, model.nl, model.vt, model.vb, model.dz, model.vst, model.vsb,
                 model.rhot, model.rhob, table);
    return table;
}

}  // namespace raykite
