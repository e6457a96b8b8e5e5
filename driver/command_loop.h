// The command loop: poll "change" every 250 ms, reset it to "no", read "option", carry the
// command out, then refresh, redraw or poll again; only command 99 ends it.
#pragma once

#include "driver/canvas.h"
#include "driver/continuation.h"
#include "driver/live_state.h"
#include "driver/run_state.h"

namespace raykite {

// Asks for the exchange directory again and builds the paths of "change" and "clip".
void locate_polled_files(run_paths& paths);

// Sleeps and looks at "change" until it says "yes", resets it to "no" and reads the
// command number into state.command_number (-1 when "option" gave none).
void wait_for_command(run_state& state);

// Both of the above, as the loop runs them after every command.
void resume_polling(run_state& state);

// One command of the dispatch table; numbers not in the table only refresh.
continuation carry_out_command(run_state& state, canvas& plot, int number);

// Polls and answers commands until command 99 has been carried out; publishes the live
// state after each of them.
void command_loop(run_state& state, canvas& plot, live_state_publisher& live);

}  // namespace raykite
