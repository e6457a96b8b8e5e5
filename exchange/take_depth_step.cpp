// The thickness step in whole metres ("thickness_increment_m"): the 5-character field with
// one implied decimal of the other real readers ("25" is 2.5, "100.0" is 100.0), rounded to
// the nearest metre with halves away from zero. A value beyond 32 bits counts as unreadable.
// Gives up at once on a lock held elsewhere; always ends with the echo of `result`.
#include <cmath>

#include "core/terminal.h"
#include "exchange/exchange_files.h"
#include "exchange/first_line_value.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void take_depth_step(int& result, const std::string& inbound) {
    exchange_access access;
    access.on_lock = lock_rule::give_up;
    const auto read_metres = [&](std::FILE* stream) {
        float metres = std::nanf("");  // stays NaN when nothing is read
        take_real_line(stream, 5, "take_depth_step", inbound, metres);
        if (std::isnan(metres)) return;  // already noted as unreadable
        const float whole = std::round(metres);
        if (!(whole >= -2147483648.0f && whole < 2147483648.0f)) {
            say_unreadable("take_depth_step", inbound);
            return;
        }
        result = static_cast<int>(std::lround(metres));
    };
    locked_transfer(inbound, access, read_metres,
                    // The lock step succeeded, so its status is 0 here.
                    [](int) { say("take_depth_step,locked, try again,read =", 0); });
    say("take_depth_step, result", result);
}

}  // namespace raykite
