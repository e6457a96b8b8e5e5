// raykite's model in text forms, beside the binary model file:
//   nd     depth (km), P velocity (km/s), S velocity (km/s), density (g/cc) per node, linear
//          between nodes, a repeated depth for a discontinuity (see nd_model.h);
//   csv    one row per layer under a header of named columns (see csv_model.h);
//   table  the table raykite writes into its model text file (see table_model.h).
// Text forms carry layers 1..nl only; a model read from text ends with the terminating
// element the model dialogue leaves: vt -1 and zeros.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/layer_model.h"

namespace raykite {

enum class model_format { binary, nd, csv, table };

// "binary", "nd", "csv" or "table"; nothing for any other name.
std::optional<model_format> model_format_named(std::string_view name);

// By extension: ".nd", ".csv", ".txt" or ".table"; every other name is a binary model file.
model_format model_format_of_path(const std::string& path);

struct model_reading {
    layer_model model;
    std::vector<std::string> notes;  // what was read but not kept (the Q columns of a .nd)
};

// A model in one of the text forms, from `text` in memory; `source` names it in the one-line
// raykite_error thrown for anything the form or raykite's layers cannot hold.
model_reading read_model_text(std::string_view text, model_format format,
                              const std::string& source);

// `model` in a text form. Throws raykite_error naming `target` and the layer when the form
// cannot carry it.
std::string model_text(const layer_model& model, model_format format, const std::string& target);

// The model at `path` in `format`, or in the form its name says when no format is given.
model_reading load_model(const std::string& path, std::optional<model_format> format);

// Why one layer's values cannot stand in a model read from or written as text, or empty when
// they can: what impossible_value_in refuses for every layer (a value not finite, a P
// velocity not above 0, a negative thickness), and then S velocities and densities below 0
// (an S velocity of 0 marks a fluid).
std::string layer_fault(float vt, float vb, float dz, float vst, float vsb, float rhot, float rhob);

// The terminating element after layer nl, as the model dialogue leaves it.
void end_model(layer_model& model);

// For the readers of the text forms, at `line` of `source`: layer nl+1 begun (refused past
// raykite's max_layers), returning its number; the values of layer `i` refused with their
// layer_fault; the model ended after its last layer, refused with "holds no `what`" when it
// has none.
int begin_layer(layer_model& model, const std::string& source, std::size_t line);
void check_layer(const layer_model& model, int i, const std::string& source, std::size_t line);
void end_read_model(layer_model& model, const std::string& source, const std::string& what);

}  // namespace raykite
