// The console side of strata_setup: whole-line answers, the creation dialogue of a new
// model and the offer to save it. End of standard input ends the dialogue with raykite_error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/layer_model.h"

namespace raykite {

// Whether a file (or anything else) exists under `path`, trailing blanks ignored.
bool file_exists(const std::string& path);

// The next line of standard input, cut to `width` characters, trailing blanks removed.
// `what` names the answer in the error at the end of input.
void read_whole_line(std::string_view what, std::size_t width, std::string& line);

// Builds a model layer by layer from the answers; `model` comes in as the caller's arrays
// hold it and leaves with nl set and elements 1..nl+1 filled.
void create_strata(layer_model& model);

// Offers to save `model` as a binary model file under a typed name, asking before an
// existing file is replaced.
void offer_model_save(const layer_model& model);

}  // namespace raykite
