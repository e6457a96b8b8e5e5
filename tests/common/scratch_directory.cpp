/*
 * Makes a uniquely named directory on construction and removes it on destruction, where filesystem
 * errors are dropped instead of thrown.
 */
#include "tests/common/scratch_directory.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace raykite::testing {

scratch_directory::scratch_directory() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/raykite-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

scratch_directory::~scratch_directory() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace raykite::testing
