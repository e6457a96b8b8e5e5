// A path as the exchange routines take it: blank-padded to the width of a path field.
#pragma once

#include <string>

#include "core/text_field.h"

namespace raykite::testing {

inline std::string path_field(const std::string& path) { return text_field(path, path_width); }

}  // namespace raykite::testing
