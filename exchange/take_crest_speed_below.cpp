// "Vtop_lower_layer": gives up at once on a lock held elsewhere; says nothing.
#include "exchange/exchange_files.h"
#include "exchange/first_line_value.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void take_crest_speed_below(float& result, const std::string& inbound) {
    exchange_access access;
    access.on_lock = lock_rule::give_up;
    locked_transfer(
        inbound, access,
        [&](std::FILE* stream) {
            take_real_line(stream, 7, "take_crest_speed_below", inbound, result);
        },
        [](int) {});
}

}  // namespace raykite
