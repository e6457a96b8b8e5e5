// "layer": gives up at once on a lock held elsewhere, so the caller keeps the number it had.
#include "core/terminal.h"
#include "exchange/exchange_files.h"
#include "exchange/first_line_value.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void take_stratum_index(int& result, const std::string& inbound) {
    exchange_access access;
    access.on_lock = lock_rule::give_up;
    locked_transfer(
        inbound, access,
        [&](std::FILE* stream) {
            take_integer_line(stream, 2, "take_stratum_index", inbound, result);
        },
        // The lock step succeeded, so its status is 0 here.
        [](int) { say("take_stratum_index,,locked, try again,read =", 0); });
}

}  // namespace raykite
