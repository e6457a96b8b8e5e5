/*
 * Binary whole-file helpers, a count of lock files and a guard around GoogleTest's capture of
 * standard output. Writing throws on failure, while reading a missing file gives an empty string.
 */
#include "tests/common/exchange_scratch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace raykite::testing {

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// lstat does not follow links, so a symbolic link counts as present even when its target is gone.
bool file_exists(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

int lock_files_in(const std::string& directory) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        // The size test keeps the subtraction from wrapping for names shorter than the suffix.
        if (name.size() >= 7 && name.compare(name.size() - 7, 7, "_locked") == 0) ++count;
    }
    return count;
}

captured_terminal::captured_terminal() { ::testing::internal::CaptureStdout(); }

captured_terminal::~captured_terminal() {
    // GoogleTest allows one capture at a time, so one never read is ended here.
    if (!taken_) ::testing::internal::GetCapturedStdout();
}

std::string captured_terminal::shown() {
    taken_ = true;
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace raykite::testing
