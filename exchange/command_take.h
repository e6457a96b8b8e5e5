// raykite's take of a posted command: once its look at "change" has seen "yes", the look
// again, the "no", the number from "option" and the note, all in one hold of the note's
// lock (post_note_hold), so that a front end withdrawing the post (which holds that lock
// too) either withdraws it before raykite takes it, and raykite sees "no" and carries
// nothing out, or finds it taken and withdraws nothing.
#pragma once

#include <optional>
#include <string>

#include "exchange/post_note.h"

namespace raykite {

// The blank-padded paths of the exchange files a take reads and writes.
struct command_files {
    std::string change, option, post;
};

struct command_take {
    enum class kind {
        carry_out,      // raykite's to carry out: posted to it, or by the plain protocol
        withdrawn,      // "change" said "no" again: its front end withdrew the post
        other_raykite,  // the note names another raykite: not carried out, the note cleared
    };
    kind what = kind::withdrawn;
    int number = -1;            // from "option"; -1 when it gave none
    double taken_unix_s = 0.0;  // stamped before "change" is reset
    std::string token;          // the note's token; empty for a post of the plain protocol
    std::optional<route_step> route;
    std::string instance;  // other_raykite: the raykite the note names
};

// Takes the command that a look at "change" has just seen, for the raykite `instance`. A
// command posted to it is noted "taken" before this returns. Waits for the locks as raykite
// does (for ever, a stale lock of the note removed).
command_take take_posted_command(const command_files& files, const std::string& instance);

}  // namespace raykite
