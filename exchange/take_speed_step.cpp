// "Vincrement": waits for its lock; echoes `result` as soon as it is read, file still open.
#include "core/terminal.h"
#include "exchange/exchange_files.h"
#include "exchange/first_line_value.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void take_speed_step(float& result, const std::string& inbound) {
    exchange_access access;
    access.lock_notice = "take_speed_step,locked, try again,read =";
    locked_transfer(
        inbound, access,
        [&](std::FILE* stream) {
            take_real_line(stream, 5, "take_speed_step", inbound, result);
            say("take_speed_step, result", result);
        },
        [](int) {});
}

}  // namespace raykite
