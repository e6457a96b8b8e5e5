// Posting one command to raykite through the exchange files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "exchange/post_note.h"
#include "frontend/locked_file.h"

namespace raykite {

// A value for the command's own exchange file.
struct command_value {
    std::string file;  // name in the exchange directory, e.g. "Vtop"
    std::string text;  // the field's text, already checked to read back as meant
};

// What a front end knows of a command it has posted: the raykite it was posted to (the
// instance of the state it saw; empty when that state named none, a raykite of the plain
// protocol) and the token raykite echoes in the state's last command.
struct post_receipt {
    double posted_unix_s = 0.0;
    std::string instance;
    std::string token;
    // What the post cleared on its way (a route lease of a front end that has gone), one
    // line each, for the front end to show.
    std::vector<std::string> notes;
};

// Front ends that post at the same moment go one after another: each holds an advisory
// lock of the exchange directory from its look at "change" (and at the route lease) to its
// "yes". raykite never takes this lock; the kernel drops it when a front end dies. Throws
// raykite_error (conflict) when another front end holds it past `limit`.
class posting_turn {
  public:
    posting_turn(const std::string& exchange_dir, const deadline& limit);
    ~posting_turn();
    posting_turn(const posting_turn&) = delete;
    posting_turn& operator=(const posting_turn&) = delete;

  private:
    int fd_ = -1;
};

// A fresh random token of 16 hexadecimal digits.
std::string fresh_token();

// Posts command `number` in the exchange directory `exchange_dir`:
// 1. waits, up to `timeout_seconds` in all, until "change" no longer says "yes", that is
//    until raykite has taken the previous command, and a little longer, because raykite
//    resets "change" before it reads "option" and the command's value;
// 2. writes the value file, then "option", then "yes" into "change", each under its lock;
//    before them, the "post" note names the running raykite and a fresh token, so that no
//    other raykite carries the command out and the reply is known by the token.
// Posts from several front ends at once are taken one after another. While another front
// end's route holds the route lease (frontend/route_lease) the post waits, and is refused
// (conflict) naming that route when it still runs at the timeout; `step`, a step of the
// route holding the lease, passes, and is named in the note for raykite's live state.
// Throws raykite_error when an exchange file is missing, when no raykite takes the previous
// command in time, or when a lock stays held; nothing is then posted and no lock is left
// behind.
post_receipt post_command(const std::string& exchange_dir, int number,
                          const std::optional<command_value>& value, double timeout_seconds,
                          const std::optional<route_step>& step = std::nullopt);

// True when the first line of "change" holds a posted command: "yes" followed by blanks
// only, as raykite reads it.
bool says_yes(const std::string& first_line);

// What became of a post its front end took back.
struct withdraw_result {
    enum class kind {
        withdrawn,  // raykite had not taken it and never will
        taken,      // raykite had taken it: nothing was withdrawn
        undecided,  // a lock stayed held past the timeout: nothing was withdrawn, and
                    // whether raykite had taken it is not known
    };
    kind what = kind::undecided;
    std::string reason;  // undecided: the lock that stayed held
};

// Takes back the command of `receipt` when raykite has not taken it yet: in one hold of the
// "post" note's lock (which raykite holds while it takes a command, so that the two never
// interleave), under the lock of "change", a "yes" whose note still holds the receipt's token
// (any "yes", for a post of the plain protocol, as no other front end posts before it is
// taken) becomes "no", and the note is emptied.
withdraw_result withdraw_post(const std::string& exchange_dir, const post_receipt& receipt,
                              double timeout_seconds);

}  // namespace raykite
