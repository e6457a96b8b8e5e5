// Files and directories the picks and trace panel tests make for themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/scratch_directory.h"

namespace raykite::testing_support {

using testing::scratch_directory;

void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);

// Bytes of one amplitude record: the leading length, the payload, the trailing length.
std::vector<unsigned char> record_bytes(std::int32_t leading, const std::vector<float>& samples,
                                        std::int32_t trailing);
// A well-formed record of `samples`.
std::vector<unsigned char> record_bytes(const std::vector<float>& samples);
void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes);
void append(std::vector<unsigned char>& to, const std::vector<unsigned char>& bytes);

// Whether the data shared beside the project are there.
std::filesystem::path shared_data();

}  // namespace raykite::testing_support
