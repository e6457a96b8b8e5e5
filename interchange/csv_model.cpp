/*
 * Reads a layer model from comma-separated text and writes one back. The first line that is not
 * blank is taken as the header and gives a map from field position to model column. Each later
 * line is one layer, which is begun, filled through that map and checked before the next line is
 * looked at. A refused line throws, so no partly filled model is returned.
 */
#include "interchange/csv_model.h"

#include <array>

#include "interchange/model_text.h"
#include "interchange/text_input.h"
#include "core/raykite_error.h"
#include "core/terminal.h"

namespace raykite {
namespace {

// The position of a name here is also its index into layer_fields(model) and into the reader's
// seen flags, so the order and the count of 7 must change together in all of them.
constexpr std::array<std::string_view, 7> value_columns = {
    "vtop_kmps",   "vbase_kmps", "thickness_km", "vstop_kmps",
    "vsbase_kmps", "rhotop_gcc", "rhobase_gcc"};

}  // namespace

layer_model read_csv_model(std::string_view text, const std::string& source) {
    layer_model model;
    const auto columns = layer_fields(model);
    std::vector<int> column_of;  // for each field: the value column, -1 for "layer"
    std::size_t line = 0;
    for (const std::string_view content : text_lines(text)) {
        ++line;
        // Blank lines have already been counted, so a refusal names the line as an editor shows
        // it.
        if (line_fields(content).empty()) continue;
        const std::vector<std::string_view> fields = line_fields(content, true);
        // Empty means that no header has been read yet. An accepted header leaves at least seven
        // entries, so this branch runs once.
        if (column_of.empty()) {
            std::array<bool, 7> seen{};
            bool layer_seen = false;
            for (const std::string_view name : fields) {
                // -2 stands for an unknown name and -1 for "layer"; 0 to 6 index value_columns.
                int found = -2;
                for (std::size_t c = 0; c < value_columns.size(); ++c) {
                    if (name == value_columns[c]) found = static_cast<int>(c);
                }
                if (name == "layer") found = -1;
                if (found == -2) {
                    refuse_line(source, line, "unknown column " + quoted(name));
                }
                bool& already = found == -1 ? layer_seen : seen[static_cast<std::size_t>(found)];
                if (already) refuse_line(source, line, "column " + std::string(name) + " twice");
                already = true;
                column_of.push_back(found);
            }
            for (std::size_t c = 0; c < value_columns.size(); ++c) {
                if (!seen[c]) {
                    refuse_line(source, line,
                                "the header has no column " + std::string(value_columns[c]));
                }
            }
            continue;
        }
        // Equal sizes are what let the loop below index column_of by field.
        if (fields.size() != column_of.size()) {
            refuse_line(source, line,
                        "holds " + std::to_string(fields.size()) + " fields, the header " +
                            std::to_string(column_of.size()));
        }
        const int i = begin_layer(model, source, line);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            float value = 0.0f;
            if (!parse_float(fields[f], value)) {
                refuse_line(source, line, not_a_float(fields[f]));
            }
            if (column_of[f] == -1) {
                // Layer numbers are small whole numbers, which a float holds exactly, so plain
                // comparison works. The third row must say 3.
                if (value != static_cast<float>(i)) {
                    refuse_line(source, line,
                                "layer " + std::string(fields[f]) + " where " + std::to_string(i) +
                                    " comes next");
                }
                continue;
            }
            (*columns[static_cast<std::size_t>(column_of[f])])[i] = value;
        }
        // The check waits for the whole row, since the columns may come in any order.
        check_layer(model, i, source, line);
    }
    // Text that is empty or has only a header reaches this with no layers and is refused here.
    end_read_model(model, source, "layer rows");
    return model;
}

// Checks nothing itself; model_text tests the layer count and values before calling it. Layers are
// stored from index 1.
std::string csv_model_text(const layer_model& model) {
    std::string text = "layer";
    for (const std::string_view name : value_columns) (text += ',') += name;
    text += '\n';
    const auto columns = layer_fields(model);
    for (int i = 1; i <= model.nl; ++i) {
        text += std::to_string(i);
        for (const auto* column : columns) (text += ',') += free_real((*column)[i]);
        text += '\n';
    }
    return text;
}

}  // namespace raykite
