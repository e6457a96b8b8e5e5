// "VbotNtop_factor": waits for its lock.
#include "exchange/exchange_files.h"
#include "exchange/first_line_value.h"
#include "exchange/locked_transfer.h"

namespace raykite {

// locked_transfer hands the open file to the first callback, which reads 7 characters into
// `result`; the empty second callback prints nothing for a failed open.
void take_speed_scale(float& result, const std::string& inbound) {
    exchange_access access;
    access.lock_notice = "take_speed_scale,locked, try again,read =";
    locked_transfer(
        inbound, access,
        [&](std::FILE* stream) { take_real_line(stream, 7, "take_speed_scale", inbound, result); },
        [](int) {});
}

}  // namespace raykite
