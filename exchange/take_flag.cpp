// "change": waits for its lock silently. True only for "yes" followed by nothing but blanks
// in the first 80 characters; a file without any line holds no "yes" either, so it gives
// false, with a notice.
#include "core/text_field.h"
#include "exchange/exchange_files.h"
#include "exchange/first_line_value.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void take_flag(bool& result, const std::string& inbound) {
    const exchange_access access;
    locked_transfer(
        inbound, access,
        [&](std::FILE* stream) {
            std::string line;
            if (!read_first_line(stream, line)) say_unreadable("take_flag", inbound);
            result = trimmed(text_field(line, 80)) == "yes";
        },
        [](int) {});
}

}  // namespace raykite
