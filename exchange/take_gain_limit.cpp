// "clip": waits for its lock silently, and on a missing file pauses a second, lock
// released, between attempts so that the front end can write it meanwhile.
#include "core/terminal.h"
#include "exchange/exchange_files.h"
#include "exchange/first_line_value.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void take_gain_limit(float& result, const std::string& inbound) {
    exchange_access access;
    access.pause_after_open_failure = true;
    locked_transfer(
        inbound, access,
        [&](std::FILE* stream) { take_real_line(stream, 5, "take_gain_limit", inbound, result); },
        [](int status) { say("take_gain_limit, err_msg=", status); });
}

}  // namespace raykite
