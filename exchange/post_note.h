// "post": who a waiting command was posted to, and what became of it, so that no raykite
// carries out a command posted to another one and a front end learns from raykite itself,
// not from a clock, whether its command was taken and published. One line, written under
// the file's lock like every exchange file:
//   "for INSTANCE TOKEN"          a front end posted command TOKEN to raykite INSTANCE
//   "for INSTANCE TOKEN route HOLDER KIND STEP OF LEASE"
//                                 the same, as step STEP of OF of the route KIND (fit, undo,
//                                 redo, restore) that front end HOLDER runs under the route
//                                 lease LEASE; raykite repeats it in its live state
//   "taken TOKEN"                 raykite took it from "change" and carries it out
//   "unpublished TOKEN: REASON"   raykite carried it out but could not write its state
// A front end of the plain protocol writes no "post": its commands carry no token and are
// taken as before. A missing "post" file reads as empty and is not written.
//
// Writers rewrite the note in place under the file's lock (so that a full disk still takes
// it: the note says what a full disk kept from the state). Readers look without the lock,
// so that a front end killed while it looks leaves no lock file; a lock file of the note
// older than stale_lock_age is removed by raykite (its holder was killed: the lock is held
// for one write, or for the few locked reads and writes of a take or a withdraw): a front
// end killed at any moment never keeps raykite waiting on the note.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "exchange/locked_transfer.h"

namespace raykite {

inline constexpr std::string_view post_file_name = "post";

// A command's place in a route, as the front end running it names it.
struct route_step {
    std::string holder;  // the front end: "raykite-ctl", "raykite-web"
    std::string kind;    // "fit", "undo", "redo", "restore"
    int step = 0;        // 1 to of
    int of = 0;
    std::string lease;   // the token of the route lease the route holds
};

// A word of a note: 1 to 64 letters, digits, '-' and '_', so that a note is always one line
// of words.
bool plain_note_word(std::string_view word);

// "raykite-web's undo, step 2 of 6".
std::string route_step_text(const route_step& step);

struct post_note {
    enum class kind { none, pending, taken, unpublished };
    kind what = kind::none;
    std::string instance;  // pending only
    std::string token;
    std::string reason;  // unpublished only
    std::optional<route_step> route;  // pending only: a step of a route
};

post_note parse_post_note(std::string_view line);
std::string post_note_line(const post_note& note);

// The note in the "post" file at `path` (a blank-padded field like every exchange path),
// read without its lock (a line not yet ended is a write under way: read again, for up to
// 50 ms); an empty note when the file is missing or says nothing readable.
post_note take_post_note(const std::string& path);
// Replaces the note, raykite's way: waits for the lock, removing a stale one; nothing is
// written when the file is missing.
void put_post_note(const post_note& note, const std::string& path);

// The note's lock held across more than one write: raykite holds it while it takes a
// command from "change" (its look at "change", its "no" and its look at the note), a front
// end while it withdraws its post (its look at "change" and at the note, its "no" and its
// new note). Each of the two then comes wholly before the other: a withdraw never lands
// between raykite's look at "change" and its "no". The lock is taken before any lock of
// "change" and given back after it, by both sides. It needs no "post" file, so that a
// directory of the plain protocol is served the same way.
class post_note_hold {
  public:
    // Waits for the lock of the note at `path` by `access`'s lock rule; held() is false
    // when the rule gave up (a front end's deadline).
    post_note_hold(const std::string& path, const exchange_access& access);
    bool held() const { return lock_.held(); }
    // The note as it is now (no writer but the holder can change it).
    post_note note() const;
    // Rewrites the note in place; nothing is written when the file is missing.
    void put(const post_note& note);
    // Gives the lock back (the destructor does too, without throwing).
    void release() { lock_.release(); }

  private:
    std::string path_;
    exchange_lock lock_;
};

// raykite's way of waiting for the note's lock: for ever, removing a stale one.
exchange_access raykite_note_access();

}  // namespace raykite
