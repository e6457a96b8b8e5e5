#include "exchange/command_take.h"

#include "core/text_field.h"
#include "core/unix_time.h"
#include "exchange/exchange_files.h"

namespace raykite {

command_take take_posted_command(const command_files& files, const std::string& instance) {
    post_note_hold hold(files.post, raykite_note_access());
    command_take take;
    bool change = false;
    take_flag(change, files.change);
    if (!change) {
        // Withdrawn since the look that saw "yes". "option" still names it: raykite-ctl and
        // raykite-web write the note before "option", and the note waits for this hold.
        take_command(take.number, files.option);
        return take;
    }
    // Stamped before "change" is reset, so that a front end that has seen the reset posts
    // later than this stamp.
    take.taken_unix_s = unix_now_s();
    put_flag(text_field("no", name_width), files.change);
    take_command(take.number, files.option);
    const post_note note = hold.note();
    take.what = command_take::kind::carry_out;
    if (note.what != post_note::kind::pending) return take;  // a post of the plain protocol
    if (note.instance != instance) {
        // Posted to a raykite that has gone since: carrying it out would be an edit nobody
        // asked this raykite for.
        hold.put({});
        take.what = command_take::kind::other_raykite;
        take.instance = note.instance;
        return take;
    }
    take.token = note.token;
    take.route = note.route;
    hold.put({post_note::kind::taken, {}, note.token, {}, {}});
    return take;
}

}  // namespace raykite
