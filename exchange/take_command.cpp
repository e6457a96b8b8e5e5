// "option": waits for its lock silently. An unreadable command leaves `result` as it was;
// the command loop sets it to -1 first, which no command matches.
#include "exchange/exchange_files.h"
#include "exchange/first_line_value.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void take_command(int& result, const std::string& inbound) {
    const exchange_access access;
    locked_transfer(
        inbound, access,
        [&](std::FILE* stream) { take_integer_line(stream, 3, "take_command", inbound, result); },
        [](int) {});
}

}  // namespace raykite
