// The command loop: poll "change" every 250 ms, reset it to "no", read "option", carry the
// command out, then refresh, redraw or poll again; only command 99 ends it.
#pragma once

#include "driver/canvas.h"
#include "driver/continuation.h"
#include "driver/live_state.h"
#include "driver/run_state.h"

namespace raykite {

// The paths of "change", "clip" and "post", the files of every poll, in the exchange
// directory.
void locate_polled_files(run_paths& paths);

// At start: a "yes" already in "change" whose "post" note names a raykite was posted to an
// earlier one, which has gone; it is reset, with one line naming the command, and never
// carried out. A "yes" of the plain protocol (no note) is taken as before.
void clear_stale_post(session_state& session);

// Sleeps and looks at "change" until it says "yes", then takes the command
// (exchange/command_take): resets "change" to "no" and reads the command number into
// session.command_number (-1 when "option" gave none). A command whose "post" note names
// another raykite than `instance`, or that its front end withdrew between the look and the
// take, is not carried out (one line says so) and the wait goes on; one posted to this
// raykite is noted as taken, its token kept in session.command_token (and the route it is
// a step of in session.command_route).
void wait_for_command(session_state& session, const std::string& instance);

// One command of the dispatch table; numbers not in the table only refresh.
continuation carry_out_command(run_state& state, canvas& plot, int number);

// Polls and answers commands until command 99 has been carried out; publishes the live
// state after each of them.
void command_loop(run_state& state, canvas& plot, live_state_publisher& live);

}  // namespace raykite
