// "change": waits for its lock silently; replaces the whole file with the first 5
// characters of `yes_or_no`, trailing blanks removed, and one line end. The file must exist:
// it is opened for writing without being created.
#include "core/terminal.h"
#include "core/text_field.h"
#include "exchange/exchange_files.h"
#include "exchange/locked_transfer.h"

namespace raykite {

void put_flag(const std::string& yes_or_no, const std::string& outbound) {
    exchange_access access;
    access.purpose = open_purpose::write;
    const std::string word(trimmed(std::string_view(yes_or_no).substr(0, 5)));
    locked_transfer(
        outbound, access,
        [&](std::FILE* stream) {
            std::fwrite(word.data(), 1, word.size(), stream);
            std::fputc('\n', stream);
        },
        [](int status) { say("put_flag, err_message=", status); });
}

}  // namespace raykite
