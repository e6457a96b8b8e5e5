// "change": waits for its lock silently; replaces the whole file with the first 5
// characters of `yes_or_no`, trailing blanks removed, and one line end. The file must exist:
// it is opened for writing without being created. A write that fails stops the program: a
// "yes" left in place would have the command carried out again at the next poll.
#include <cerrno>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "exchange/exchange_files.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void put_flag(const std::string& yes_or_no, const std::string& outbound) {
    exchange_access access;
    access.purpose = open_purpose::write;
    const std::string word(trimmed(std::string_view(yes_or_no).substr(0, 5)));
    const std::string line = word + "\n";
    locked_transfer(
        outbound, access,
        [&](std::FILE* stream) {
            // The lock and the file are given back by the protocol also when this throws.
            if (std::fwrite(line.data(), 1, line.size(), stream) != line.size()) {
                throw raykite_error(transfer_failure_message(
                    std::string(trimmed(std::string_view(outbound).substr(0, exchange_path_width))),
                    open_purpose::write, errno != 0 ? errno : EIO));
            }
        },
        [](int status) { say("put_flag, err_message=", status); });
}

}  // namespace raykite
