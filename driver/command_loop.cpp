/*
 * Waits for commands that a front end posts through files, carries each one out and keeps the
 * picture and the published live state in step. command_loop drives it: wait_for_command blocks
 * until a command is accepted and leaves its number, token and route in the session, then
 * carry_out_command finds the table row and calls the handler for the row's action. The handler
 * changes the shared run_state and returns a continuation, which alone decides whether the loop
 * refreshes, redraws, polls again or ends. locate_polled_files has to run before clear_stale_post
 * and the loop, because both use the paths it fills in, and clear_stale_post belongs before the
 * first wait.
 */
#include "driver/command_loop.h"

#include <unistd.h>

#include <cstdint>
#include <iterator>

#include "commands/command_table.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "driver/model_edits.h"
#include "driver/model_saving.h"
#include "driver/pan_and_scale.h"
#include "driver/refresh.h"
#include "driver/start_up.h"
#include "exchange/command_take.h"
#include "exchange/exchange_files.h"
#include "exchange/locked_transfer.h"
#include "exchange/post_note.h"

namespace raykite {
namespace {

// In microseconds, as usleep takes it: 250 * 1000 is a quarter of a second, the longest a posted
// command normally waits to be noticed while the loop is idle.
constexpr useconds_t poll_interval_us = 250 * 1000;

// Asking for the layer that is already current skips the save and only refreshes.
continuation change_layer(const layer_model& model, session_state& session) {
    take_stratum_index(session.values.new_layer, session.paths.layer);
    const int old_layer = session.current_layer;
    session.current_layer = session.values.new_layer;
    // Compared before the limits, so a number outside 1..nl always counts as a change.
    if (session.current_layer == old_layer) return continuation::refresh;
    // With nl = 5 and layer 5 current, a request for 9 differs from 5, is cut back to 5 here, and
    // still goes through save_before_layer_change although the layer ends where it was.
    if (session.current_layer <= 0) session.current_layer = 1;
    if (session.current_layer > model.nl) session.current_layer = model.nl;
    save_before_layer_change(model, session.paths);
    return continuation::refresh;
}

// Starts the new page and selects colour index 1 itself, then returns redraw so that the loop
// draws the whole picture again on that page with the new limits.
continuation pan_or_zoom(view_state& view, canvas& plot, int number) {
    pan_and_scale(view.xmin, view.xmax, view.tmin, view.tmax, static_cast<std::int16_t>(number));
    view.branch_colour = 0;
    plot.pgpage();
    plot.pgsci(1);
    return continuation::redraw;
}

// The view's clip is replaced only when the session's value counts as received; otherwise the old
// one stays in force and the line is marked as a refusal in an open transcript.
continuation set_clip(session_state& session, view_state& view) {
    take_gain_limit(session.values.clip, session.paths.clip);
    if (received(session.values.clip)) {
        view.clip = session.values.clip;
    } else {
        say_refusal("no value has been received from clip; nothing changed");
    }
    return continuation::refresh;
}

// The handlers of the command table's actions: each takes the whole run and the row.
using command_handler = continuation (*)(run_state& state, canvas& plot,
                                         const command_spec& command);

continuation on_layer(run_state& state, canvas&, const command_spec&) {
    return change_layer(state.model, state.session);
}
continuation on_speed_step(run_state& state, canvas&, const command_spec&) {
    return set_speed_step(state.session);
}
continuation on_thickness_step(run_state& state, canvas&, const command_spec&) {
    return set_thickness_step(state.session);
}
continuation on_factor(run_state& state, canvas&, const command_spec&) {
    return set_factor(state.session);
}
continuation on_clip(run_state& state, canvas&, const command_spec&) {
    return set_clip(state.session, state.view);
}
continuation on_edit(run_state& state, canvas&, const command_spec& command) {
    return edit_layers(state.model, state.session, command);
}
continuation on_edit_with_value(run_state& state, canvas&, const command_spec& command) {
    return edit_layers_with_value(state.model, state.session, command);
}
continuation on_save_table(run_state& state, canvas&, const command_spec&) {
    save_working_table(state.model, state.session.paths);
    return continuation::refresh;
}
continuation on_save_model(run_state& state, canvas&, const command_spec&) {
    save_model_file(state.model, state.session.paths);
    return continuation::refresh;
}
continuation on_view(run_state& state, canvas& plot, const command_spec& command) {
    return pan_or_zoom(state.view, plot, command.number);
}
continuation on_quit(run_state& state, canvas& plot, const command_spec&) {
    // When finish_run returns false the program is not ended: the loop refreshes and goes on
    // waiting for commands.
    return finish_run(state.model, state.session.paths, plot) ? continuation::finish
                                                              : continuation::refresh;
}

// The action is stored only for the compile-time order check; the dispatch itself goes by the
// row's position.
struct action_handler {
    command_action action;
    command_handler handler;
};

// One row per action, in the order of command_action, so that the dispatch is one lookup.
constexpr action_handler handlers[] = {
    {command_action::change_layer, on_layer},
    {command_action::set_speed_step, on_speed_step},
    {command_action::set_thickness_step, on_thickness_step},
    {command_action::set_factor, on_factor},
    {command_action::set_clip, on_clip},
    {command_action::edit, on_edit},
    {command_action::edit_with_value, on_edit_with_value},
    {command_action::save_table, on_save_table},
    {command_action::save_model, on_save_model},
    {command_action::view, on_view},
    {command_action::quit, on_quit},
};

// Swapping the rows at 2 and 3 fails at k = 2, and a missing last row fails the size comparison.
// Because the size is measured against quit, quit has to stay the last enumerator of
// command_action.
constexpr bool in_action_order() {
    for (std::size_t k = 0; k < std::size(handlers); ++k) {
        if (static_cast<std::size_t>(handlers[k].action) != k) return false;
    }
    return std::size(handlers) == static_cast<std::size_t>(command_action::quit) + 1;
}
static_assert(in_action_order(), "one handler for each command_action, in its order");

// The index is not checked at run time; the static_assert above is what makes it valid for each
// action up to quit.
command_handler handler_of(command_action action) {
    return handlers[static_cast<std::size_t>(action)].handler;
}

}  // namespace

// Needs the exchange directory to be set already. It does not set paths.option, which taking a
// command also needs.
void locate_polled_files(run_paths& paths) {
    const std::string exchange = paths.directories.exchange.string();
    paths.change = path_in(exchange, "change");
    paths.clip = path_in(exchange, "clip");
    paths.post = path_in(exchange, std::string(post_file_name));
}

namespace {

// Gives the number and the name with one blank between them, or the number alone when the command
// has no name.
std::string command_text(int number) {
    const std::string_view name = command_name(number);
    std::string text = std::to_string(number);
    if (!name.empty()) text.append(" ").append(name);
    return text;
}

}  // namespace

void clear_stale_post(session_state& session) {
    // Under the note's lock, so that the earlier raykite's front end, withdrawing its post
    // meanwhile, does so wholly before or after this.
    post_note_hold hold(session.paths.post, raykite_note_access());
    // Held as a copy, so the instance name is still there for the message after the note has been
    // emptied.
    const post_note note = hold.note();
    if (note.what == post_note::kind::none) return;
    // Whatever the note says belongs to an earlier raykite: this one has named itself to
    // no front end yet.
    hold.put({});
    // Only a pending note can have a command still waiting behind it. For the other kinds,
    // emptying the note is enough and "change" is left as it is.
    if (note.what != post_note::kind::pending) return;
    bool change = false;
    take_flag(change, session.paths.change);
    if (!change) return;
    // Stays -1 when "option" holds no number, and the line then names -1.
    int number = -1;
    take_command(number, session.paths.option);
    put_flag(text_field("no", name_width), session.paths.change);
    say("a command posted to an earlier raykite (" + note.instance + ": " + command_text(number) +
        ") is cleared, not carried out");
}

// The sleep comes before the first look, so even a "yes" that is already there is answered one
// interval later. The session's command fields are written only for an accepted command; a
// withdrawn or foreign one leaves them as they were.
void wait_for_command(session_state& session, const std::string& instance) {
    const std::string post_lock = lock_path_of(session.paths.post, exchange_path_width);
    const command_files files{session.paths.change, session.paths.option, session.paths.post};
    for (;;) {
        bool change = false;
        do {
            ::usleep(poll_interval_us);
            // A front end killed within its write of the note would otherwise keep every
            // later post waiting on the note's lock.
            clear_stale_lock(post_lock);
            take_flag(change, session.paths.change);
        } while (!change);
        // The flag only says that something was posted. What the take returns decides, since the
        // post may have been withdrawn after the flag was read.
        const command_take take = take_posted_command(files, instance);
        if (take.what == command_take::kind::withdrawn) {
            const std::string_view name = command_name(take.number);
            say("command " + std::to_string(take.number) +
                (name.empty() ? "" : " (" + std::string(name) + ")") +
                " was withdrawn by the front end that posted it before raykite took it; it is "
                "not carried out");
            continue;
        }
        if (take.what == command_take::kind::other_raykite) {
            say("command " + std::to_string(take.number) + " was posted to another raykite (" +
                take.instance + "), not to this one (" + instance + "); it is not carried out");
            continue;
        }
        session.command_taken_unix_s = take.taken_unix_s;
        // An "option" that holds no number leaves -1, which no command answers to.
        session.command_number = take.number;
        session.command_token = take.token;
        session.command_route = take.route;
        return;
    }
}

// A number without a row, -1 included, is no error: outside 80 to 89 it only refreshes.
continuation carry_out_command(run_state& state, canvas& plot, int number) {
    const command_spec* command = command_numbered(number);
    if (command == nullptr) {
        // The other numbers of the window's range start a new page like its commands do.
        if (number >= 80 && number <= 89) return pan_or_zoom(state.view, plot, number);
        return continuation::refresh;
    }
    return handler_of(command->action)(state, plot, *command);
}

void command_loop(run_state& state, canvas& plot, live_state_publisher& live) {
    for (;;) {
        wait_for_command(state.session, live.instance());
        // Announced before the work starts, so the live state can show the command as taken while
        // a long one is still running.
        live.command_taken(state.session.command_number, state.session.command_taken_unix_s,
                           state.session.command_token, state.session.command_route);
        switch (carry_out_command(state, plot, state.session.command_number)) {
            case continuation::finish:
                // The last publish carries the finishing flag and comes without a refresh or
                // redraw.
                live.publish(state, true);
                return;
            case continuation::refresh:
                refresh_step(state, plot);
                break;
            case continuation::redraw:
                redraw_step(state, plot);
                break;
            case continuation::poll:
                break;
        }
        // Comes after the drawing step, so what is published includes whatever the refresh or
        // redraw changed in the state; a poll continuation publishes too.
        live.publish(state);
    }
}

}  // namespace raykite
