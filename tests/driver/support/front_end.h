// The front end's side of the exchange files, for tests that drive the real program: every
// write takes the lock first (exclusive creation of "<file>_locked"), writes, and removes it.
#pragma once

#include <filesystem>
#include <string>

namespace raykite::testing {

// Writes `value` as the one line of the exchange file under its lock.
void post_value(const std::filesystem::path& file, const std::string& value);

// Reads the first line of the exchange file under its lock.
std::string read_value(const std::filesystem::path& file);

// Posts one command as the front end does: the value file (when given), then "option",
// then "change" = "yes"; then waits until the program has set "change" back to "no" and
// read "option". False when that did not happen within a minute.
bool send_command(const std::filesystem::path& exchange, int number,
                  const std::string& value_file = {}, const std::string& value = {});

}  // namespace raykite::testing
