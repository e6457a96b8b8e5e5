// The model in its .nd form (read_nd_model): the bytes are the file.
#include <cstdint>
#include <span>

#include "fuzz/text_model_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    raykite::fuzz::check_text_model(std::span(data, size), raykite::model_format::nd);
    return 0;
}
