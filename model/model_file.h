// The binary model file: one 36-byte record per element 1..nl+1, each a little-endian
// length marker of 28, the seven floats vt, vb, dz, vst, vsb, rhot, rhob bit for bit, and
// the marker again. The record with negative vt ends the model; nothing after it is read.
#pragma once

#include <string>

#include "model/layer_model.h"

namespace raykite {

enum class model_write_mode {
    replace,     // write a temporary file beside it, flush, rename over the old one
    create_new,  // create exclusively; an existing file is an error
};

// Reads `path` (trailing blanks ignored) into `model`. On any fault (missing file, short
// record, wrong marker, no terminating record, more than 24 layers, a layer with an
// impossible value, see impossible_layer) throws raykite_error naming the file; `model` is
// then left as it was.
void read_model_file(const std::string& path, layer_model& model);

// Writes elements 1..nl+1 of `model` to `path`; throws raykite_error naming the file when
// it cannot be created or written.
void write_model_file(const std::string& path, const layer_model& model, model_write_mode mode);

}  // namespace raykite
