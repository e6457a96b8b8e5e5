// What every fuzz target shares: a scratch directory of its own process for the readers that
// only read files, quiet standard streams, and the check that turns a broken rule into a
// crash libFuzzer records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/layer_model.h"

namespace raykite::fuzz {

// Creates the scratch directory, arranges its removal at the end of the process and sends
// standard output to /dev/null; called once, before the first input.
void prepare_process();

// The directory of this process under /tmp, created on first use and removed at the end of
// the process. Its path is short, so that names of 40 characters still hold a file in it.
const std::string& scratch_directory();

// Writes `bytes` as the whole file `name` in the scratch directory; returns its path.
std::string write_scratch_file(std::string_view name, std::span<const std::uint8_t> bytes);

// The names in the scratch directory, sorted.
std::vector<std::string> scratch_entries();

// Removes everything from the scratch directory.
void clear_scratch();

// Stops the process with a message on standard error when `holds` is false; libFuzzer keeps
// the input that did it.
void check(bool holds, std::string_view rule);

// The same nl and every element of the seven arrays, bit for bit.
bool same_model(const layer_model& a, const layer_model& b);

// Every layer 1..nl of a model a reader accepted lies within the range every layer keeps
// (model/impossible_layer.h): P velocities, S velocities and the thickness.
void check_layers_in_range(const layer_model& model);

// Every lock taken during a call must be released: no "_locked" name may stay behind.
void check_no_lock_left(std::string_view reader);

}  // namespace raykite::fuzz
