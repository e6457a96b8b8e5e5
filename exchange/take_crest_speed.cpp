// "Vtop": waits for its lock, and on a missing file pauses a second, lock released, between
// attempts so that the front end can write it meanwhile.
#include "core/terminal.h"
#include "exchange/exchange_files.h"
#include "exchange/first_line_value.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void take_crest_speed(float& result, const std::string& inbound) {
    exchange_access access;
    access.lock_notice = "take_crest_speed, locked, try again,read =";
    access.pause_after_open_failure = true;
    int failed_opens = 0;  // in this call
    locked_transfer(
        inbound, access,
        [&](std::FILE* stream) { take_real_line(stream, 7, "take_crest_speed", inbound, result); },
        [&](int status) {
            say("take_crest_speed, err_msg=", status);
            say("take_crest_speed, counter=", ++failed_opens);
        });
}

}  // namespace raykite
