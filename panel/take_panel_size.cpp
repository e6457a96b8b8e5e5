#include "panel/take_panel_size.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/raykite_error.h"
#include "exchange/locked_transfer.h"
#include "panel/load_trace_panel.h"

namespace raykite {
namespace {

// Separators of a list-directed read; a run of them in any mix is one separator.
bool is_separator(int c) { return c == ' ' || c == ',' || c == '\n' || c == '\t' || c == '\r'; }

// The three numbers of "parmmod" as they were read, and what, if anything, was wrong.
struct panel_size_text {
    int values[3] = {0, 0, 0};
    int count = 0;  // numbers read
    bool slash = false;
    std::string fault;
};

// Reads up to three whole numbers in free format. A slash ends the reading; whatever
// follows the third number is never looked at.
void read_free_integers(std::FILE* stream, panel_size_text& text) {
    int c = std::fgetc(stream);
    while (text.count < 3) {
        while (c != EOF && is_separator(c)) c = std::fgetc(stream);
        if (c == EOF) return;
        if (c == '/') {
            text.slash = true;
            return;
        }
        std::string word;
        while (c != EOF && !is_separator(c) && c != '/') {
            if (word.size() < 40) word += static_cast<char>(c);
            c = std::fgetc(stream);
        }
        std::size_t first_digit = (word[0] == '+' || word[0] == '-') ? 1 : 0;
        bool whole = first_digit < word.size();
        for (std::size_t i = first_digit; i < word.size(); ++i) {
            whole = whole && word[i] >= '0' && word[i] <= '9';
        }
        errno = 0;
        const long number = whole ? std::strtol(word.c_str(), nullptr, 10) : 0;
        if (!whole || errno == ERANGE || number < -2147483647L || number > 2147483647L) {
            text.fault = "\"" + word + "\" is not a whole number";
            return;
        }
        text.values[text.count++] = static_cast<int>(number);
    }
}

std::string range_fault(const char* name, int value, int largest, const char* what) {
    return std::string(name) + " = " + std::to_string(value) + " is outside 1.." +
           std::to_string(largest) + ", the " + what + " the panel holds";
}

}  // namespace

void take_panel_size(const std::string& inbound, int& ntr, int& ns, int& idtusec) {
    exchange_access access;
    access.on_lock = lock_rule::wait;
    access.lock_notice = "take_panel_size,locked, try again,read =";
    access.follow_link = true;
    access.open_retry_pause = panel_retry_pause;
    access.open_retry_limit = panel_retry_limit;
    panel_size_text text;
    locked_transfer(
        inbound, access, [&](std::FILE* stream) { read_free_integers(stream, text); }, [](int) {});

    // Checked only now that the lock is released: a stop must not leave it behind.
    const std::string file(trimmed(inbound.substr(0, exchange_path_width)));
    if (!text.fault.empty()) throw raykite_error("panel size file " + file + ": " + text.fault);
    if (text.count < 3 && !text.slash) {
        throw raykite_error("panel size file " + file + ": ends after " +
                            std::to_string(text.count) + " of the three numbers ntr, ns, idtusec");
    }
    // A slash leaves the numbers not yet read as they were.
    int read[3] = {ntr, ns, idtusec};
    for (int k = 0; k < text.count; ++k) read[k] = text.values[k];
    std::string fault;
    if (read[0] < 1 || read[0] > max_traces) {
        fault = range_fault("ntr", read[0], max_traces, "traces");
    } else if (read[1] < 1 || read[1] > max_samples) {
        fault = range_fault("ns", read[1], max_samples, "samples per trace");
    } else if (read[2] < 1) {
        fault = "idtusec = " + std::to_string(read[2]) + " is not a positive sample interval";
    }
    if (!fault.empty()) throw raykite_error("panel size file " + file + ": " + fault);
    ntr = read[0];
    ns = read[1];
    idtusec = read[2];
}

}  // namespace raykite
