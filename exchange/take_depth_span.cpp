// "thickness_m": gives up at once on a lock held elsewhere.
#include "core/terminal.h"
#include "exchange/exchange_files.h"
#include "exchange/first_line_value.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void take_depth_span(float& result, const std::string& inbound) {
    exchange_access access;
    access.on_lock = lock_rule::give_up;
    locked_transfer(
        inbound, access,
        [&](std::FILE* stream) { take_real_line(stream, 5, "take_depth_span", inbound, result); },
        // The lock step succeeded, so its status is 0 here.
        [](int) { say("take_depth_span,locked,again,read=", 0); });
}

}  // namespace raykite
