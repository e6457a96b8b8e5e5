/*
 * Takes the input as a model in one text form and follows it through reading, writing and reading
 * again. A refusal by the first read ends the input quietly, as does one by the writer for forms
 * other than CSV; later refusals break a rule. What was read must first pass check_holdable. After
 * that .nd and CSV have to return the same bits, while a table may round once and must then stay
 * stable.
 */
#include "fuzz/text_model_checks.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "core/raykite_error.h"
#include "fuzz/fuzz_support.h"
#include "interchange/csv_model.h"
#include "interchange/nd_model.h"
#include "interchange/table_model.h"

namespace raykite::fuzz {
namespace {

constexpr const char* source = "fuzz model";

// The table's five decimals: each value back within 0.000005 of the one written, plus half
// a float step of rounding.
bool within_table_digits(const layer_model& a, const layer_model& b) {
    if (a.nl != b.nl) return false;
    const auto from = layer_fields(a);
    const auto to = layer_fields(b);
    for (std::size_t f = 0; f < from.size(); ++f) {
        for (int i = 1; i <= a.nl; ++i) {
            const double was = (*from[f])[i];
            const double is = (*to[f])[i];
            // For 6.0 the allowance is 0.000005 + 6 * 2^-24, about 0.00000536. The differences are
            // taken in double so that they are not rounded themselves, and the negated comparison
            // makes a NaN fail.
            if (!(std::fabs(is - was) <= 0.000005 + std::fabs(was) * 0x1p-24)) return false;
        }
    }
    return true;
}

layer_model read_form(std::string_view text, model_format format) {
    switch (format) {
        case model_format::nd: {
            const model_reading reading = read_nd_model(text, source);
            check(reading.notes.size() <= 1, "a .nd file gives at most one note");
            return reading.model;
        }
        case model_format::csv:
            return read_csv_model(text, source);
        case model_format::table:
            return read_table_model(text, source);
        case model_format::binary:
            break;
    }
    // Only the binary format, or a value outside the enumeration, gets here; either is a mistake
    // in the calling target, not in the input.
    check(false, "a text form is fuzzed");
    return {};
}

void check_holdable(const layer_model& model) {
    check(model.nl >= 1 && model.nl <= max_layers, "a model read from text has 1..24 layers");
    for (int i = 1; i <= model.nl; ++i) {
        check(std::isfinite(model.vt[i]) && std::isfinite(model.vb[i]) && model.vt[i] > 0.0f &&
                  model.vb[i] > 0.0f,
              "every P velocity read is finite and above 0");
        check(std::isfinite(model.dz[i]) && model.dz[i] >= 0.0f,
              "every thickness read is finite and not below 0");
        for (const float value : {model.vst[i], model.vsb[i], model.rhot[i], model.rhob[i]}) {
            check(std::isfinite(value) && value >= 0.0f,
                  "every S velocity and density read is finite and not below 0");
        }
    }
    check_layers_in_range(model);
    const int end = model.nl + 1;
    check(model.vt[end] == -1.0f, "the model ends with the terminating element, vt -1");
    const auto arrays = layer_fields(model);
    for (std::size_t f = 0; f < arrays.size(); ++f) {
        // The scan covers whole arrays, element 0 included. With nl 2, vt[3] is skipped as the
        // terminator, array 0 being vt, but element 3 of the other six arrays must be zero.
        for (int i = 0; i < static_cast<int>(arrays[f]->size()); ++i) {
            if (i >= 1 && i <= model.nl) continue;
            if (i == end && f == 0) continue;
            check((*arrays[f])[i] == 0.0f, "nothing outside layers 1..nl and vt(nl+1) is set");
        }
    }
}

}  // namespace

void check_text_model(std::span<const std::uint8_t> bytes, model_format format) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    layer_model model;
    try {
        model = read_form(text, format);
    } catch (const raykite_error&) {
        return;
    }
    check_holdable(model);

    std::string written;
    try {
        // The writer gets the model only after check_holdable has passed, so a refusal here
        // concerns what the form can express.
        written = model_text(model, format, source);
    } catch (const raykite_error&) {
        // A .nd file cannot carry a layer of no thickness, nor one whose thickness no depth
        // text gives back; the table's columns hold no value of 100 or more, or of -10 or less.
        check(format != model_format::csv, "CSV carries every model its reader accepts");
        return;
    }
    layer_model again;
    try {
        again = read_form(written, format);
    } catch (const raykite_error&) {
        check(false, "a model written in a text form reads back in it");
    }
    if (format != model_format::table) {
        check(same_model(again, model), "a model written as .nd or CSV reads back bit for bit");
        return;
    }
    check(within_table_digits(model, again), "a model read back from a table keeps 5 decimals");
    layer_model third;
    // The first trip may round 1.234567 to 1.23457; writing that value again gives the same
    // digits. The second trip must therefore neither be refused nor change a bit.
    try {
        third = read_form(model_text(again, format, source), format);
    } catch (const raykite_error&) {
        check(false, "a model read back from a table writes and reads again");
    }
    check(same_model(third, again), "a model read back from a table reads back bit for bit");
}

}  // namespace raykite::fuzz
