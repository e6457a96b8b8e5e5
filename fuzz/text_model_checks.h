// What every text form of the model must keep, shared by the targets of the .nd, CSV and
// table readers: a model accepted is one raykite can hold, and the form written from it reads
// back as the same model (bit for bit where the form carries every digit).
#pragma once

#include <cstdint>
#include <span>

#include "interchange/model_text.h"

namespace raykite::fuzz {

// Reads `bytes` in `format` (nd, csv or table) through its own reader, then writes the model
// in the same form and reads it again.
void check_text_model(std::span<const std::uint8_t> bytes, model_format format);

}  // namespace raykite::fuzz
