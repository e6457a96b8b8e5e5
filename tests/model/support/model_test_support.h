// Scratch directories, whole-file access and captured standard output for the model tests.
#pragma once

#include <functional>
#include <string>

#include "tests/common/scratch_directory.h"

namespace raykite::testing {

std::string file_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);

// What `action` writes to standard output (through stdio or straight to descriptor 1).
std::string captured_stdout(const std::function<void()>& action);

}  // namespace raykite::testing
