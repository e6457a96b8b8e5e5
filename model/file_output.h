// Whole-file output for the model files and tables: a file is either written completely or
// not at all, so a failed write never leaves a half-written file behind.
#pragma once

#include <string>
#include <string_view>

namespace raykite {

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`. On any failure the temporary is removed, `path` keeps its old contents and
// raykite_error names the file and the fault.
void replace_file(const std::string& path, std::string_view bytes);

// Creates `path`, which must not exist yet, and writes `bytes` into it. An existing file
// is refused and left untouched; a file this call created but could not fill is removed.
void create_new_file(const std::string& path, std::string_view bytes);

}  // namespace raykite
