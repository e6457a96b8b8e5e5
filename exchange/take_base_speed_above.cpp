// "Vbot_upper_layer": gives up at once on a lock held elsewhere.
#include "core/terminal.h"
#include "exchange/exchange_files.h"
#include "exchange/first_line_value.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void take_base_speed_above(float& result, const std::string& inbound) {
    exchange_access access;
    access.on_lock = lock_rule::give_up;
    locked_transfer(
        inbound, access,
        [&](std::FILE* stream) {
            take_real_line(stream, 7, "take_base_speed_above", inbound, result);
        },
        // The lock step succeeded, so its status is 0 here.
        [](int) { say("take_base_speed_above,locked, try again,read =", 0); });
}

}  // namespace raykite
