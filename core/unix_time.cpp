/*
 * Reads the system clock as fractional seconds, so setting the clock moves it.
 */
#include "core/unix_time.h"

#include <chrono>

namespace raykite {

double unix_now_s() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace raykite
