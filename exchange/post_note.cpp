/*
 * Turns a one-line note into text and back, and passes it between programs through an exchange
 * file. Parsing splits the line at single blanks and accepts three forms, told apart by their
 * first word; text that fits none of them yields a default note instead of an error. Reading takes
 * no lock and relies on the line end to tell a finished note from one being written. Writing goes
 * through post_note_hold, which takes the lock when constructed, writes in put and gives the lock
 * back on release.
 */
#include "exchange/post_note.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/raykite_error.h"
#include "core/text_field.h"
#include "exchange/locked_transfer.h"

namespace raykite {

// Blanks and colons are refused because the line format uses them as separators: a blank ends a
// word, and a colon may follow an unpublished note's token.
bool plain_note_word(std::string_view word) {
    if (word.empty() || word.size() > 64) return false;
    for (const char c : word) {
        const bool fine = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                          (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        if (!fine) return false;
    }
    return true;
}

namespace {

// Exactly one blank is consumed, so two blanks in a row produce an empty word, which the callers'
// checks refuse. At the end of the text the word is whatever remains, possibly empty, and `rest`
// becomes empty.
std::string_view next_word(std::string_view& rest) {
    const auto end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return word;
}

// "2", a whole number from 1 to 9999, or nothing.
std::optional<int> step_number(std::string_view word) {
    // Four digits at most keep the sum within 9999. "12" goes 1, then 1 * 10 + 2 = 12; "0002" is
    // 2, and "0000" is refused below.
    if (word.empty() || word.size() > 4) return std::nullopt;
    int number = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < 1) return std::nullopt;
    return number;
}

// "route HOLDER KIND STEP OF LEASE": the words after a pending note's token.
std::optional<route_step> parse_route_step(std::string_view rest) {
    // Each call shortens `rest`, so the order of these statements is the order of the words.
    // Missing words come out empty and fail the checks below, as do step 3 of 2 and text after the
    // lease.
    if (next_word(rest) != "route") return std::nullopt;
    const std::string_view holder = next_word(rest);
    const std::string_view kind = next_word(rest);
    const std::optional<int> step = step_number(next_word(rest));
    const std::optional<int> of = step_number(next_word(rest));
    const std::string_view lease = next_word(rest);
    if (!plain_note_word(holder) || !plain_note_word(kind) || !step || !of || *step > *of ||
        !plain_note_word(lease) || !rest.empty()) {
        return std::nullopt;
    }
    return route_step{std::string(holder), std::string(kind), *step, *of, std::string(lease)};
}

}  // namespace

std::string route_step_text(const route_step& step) {
    return step.holder + "'s " + step.kind + ", step " + std::to_string(step.step) + " of " +
           std::to_string(step.of);
}

post_note parse_post_note(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest = line;
    const std::string_view head = next_word(rest);
    post_note note;
    if (head == "for") {
        const std::string_view instance = next_word(rest);
        const std::string_view token = next_word(rest);
        if (plain_note_word(instance) && plain_note_word(token)) {
            std::optional<route_step> route;
            if (!rest.empty()) route = parse_route_step(rest);
            // A note that says more than a route's step is no note this protocol writes.
            if (rest.empty() || route) {
                note = {post_note::kind::pending, std::string(instance), std::string(token), {},
                        std::move(route)};
            }
        }
    } else if (head == "taken") {
        const std::string_view token = next_word(rest);
        if (plain_note_word(token) && rest.empty()) {
            note = {post_note::kind::taken, {}, std::string(token), {}, {}};
        }
    } else if (head == "unpublished") {
        // "unpublished a1: disk full" gives the token "a1" and the reason "disk full". The reason
        // is all that remains, blanks included, and may be empty.
        std::string_view token = next_word(rest);
        if (!token.empty() && token.back() == ':') token.remove_suffix(1);
        if (plain_note_word(token)) {
            note = {post_note::kind::unpublished, {}, std::string(token), std::string(rest), {}};
        }
    }
    return note;
}

std::string post_note_line(const post_note& note) {
    switch (note.what) {
        case post_note::kind::pending: {
            std::string line = "for " + note.instance + " " + note.token;
            if (const auto& r = note.route) {
                line += " route " + r->holder + " " + r->kind + " " + std::to_string(r->step) +
                        " " + std::to_string(r->of) + " " + r->lease;
            }
            return line;
        }
        case post_note::kind::taken:
            return "taken " + note.token;
        case post_note::kind::unpublished: {
            // The reason stays on the one line.
            std::string reason = note.reason;
            // A line end inside the reason would cut the note short, since the reader stops at the
            // first one.
            for (char& c : reason) {
                if (c == '\n' || c == '\r') c = ' ';
            }
            return "unpublished " + note.token + ": " + reason;
        }
        case post_note::kind::none:
            break;
    }
    return "";
}

post_note take_post_note(const std::string& path) {
    // Read without the lock, so that a front end killed while it looks leaves no lock file.
    // Every writer writes the note's line with its line end in one write after emptying
    // the file, so a reader sees the old note, nothing, or the new one whole: a line without
    // its end is a write under way, looked at again.
    const std::string file = file_path_of(path, exchange_path_width);
    // Bounds the wait for a line end; an empty file therefore yields a default note after about 50
    // ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    for (;;) {
        // The file is opened anew in each round, so every look starts from its beginning.
        const opened_file opened = open_existing(file, open_purpose::read);
        if (opened.stream == nullptr) {
            if (opened.status == ELOOP || opened.status == not_regular_file_status) {
                throw raykite_error(open_failure_message(file, opened.status, false));
            }
            // A missing file counts as no note, and so does any other failed open not refused
            // above.
            return {};
        }
        exchange_stream stream(opened.stream);
        char text[first_line_limit];
        const std::size_t size = std::fread(text, 1, sizeof text, stream.get());
        // The close is checked before the text is used, so a failed read throws instead of passing
        // for a short note.
        if (const int status = stream.close(); status != 0) {
            throw raykite_error(transfer_failure_message(file, open_purpose::read, status));
        }
        const std::string_view read(text, size);
        const auto end = read.find('\n');
        if (end != std::string_view::npos) return parse_post_note(read.substr(0, end));
        // A file that stays without a line end is taken as it is (a note written by hand).
        if (size == sizeof text || std::chrono::steady_clock::now() >= until) {
            return parse_post_note(read);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// No deadline is set, so the wait ends only with the lock or an exception; a lock left by a killed
// holder is removed once it is 10 s old.
exchange_access raykite_note_access() {
    exchange_access access;
    access.on_lock = lock_rule::wait;
    access.clear_stale_lock = true;
    return access;
}

void put_post_note(const post_note& note, const std::string& path) {
    post_note_hold hold(path, raykite_note_access());
    hold.put(note);
    // Released explicitly so that a lock file that cannot be removed is thrown as an error; a
    // destructor could only print it.
    hold.release();
}

post_note_hold::post_note_hold(const std::string& path, const exchange_access& access)
    : path_(path) {
    // A give-up rule or a passed deadline leaves the object constructed without the lock, and no
    // exception says so.
    wait_for_lock(lock_, lock_path_of(path, exchange_path_width), access);
}

// The read takes no lock, so it can be called during the hold without waiting on itself.
post_note post_note_hold::note() const { return take_post_note(path_); }

void post_note_hold::put(const post_note& note) {
    exchange_access access;
    access.purpose = open_purpose::write;
    const std::string file = file_path_of(path_, exchange_path_width);
    // The line and its end go out in a single fwrite, because take_post_note treats text without a
    // line end as unfinished.
    const std::string line = post_note_line(note) + "\n";
    const int status = transfer_in_hold(file, access, [&](std::FILE* stream) {
        if (std::fwrite(line.data(), 1, line.size(), stream) != line.size()) {
            throw raykite_error(
                transfer_failure_message(file, open_purpose::write, errno != 0 ? errno : EIO));
        }
    });
    // Only a refused open throws; after another failed open, such as a missing file, put returns
    // with nothing written.
    if (status != 0 && open_refused(status, access)) {
        throw raykite_error(open_failure_message(file, status, false));
    }
}

}  // namespace raykite
