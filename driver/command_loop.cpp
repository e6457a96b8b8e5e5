#include "driver/command_loop.h"

#include <unistd.h>

#include <cstdint>

#include "commands/command_table.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "driver/model_edits.h"
#include "driver/model_saving.h"
#include "driver/pan_and_scale.h"
#include "driver/refresh.h"
#include "driver/start_up.h"
#include "exchange/exchange_files.h"

namespace raykite {
namespace {

constexpr useconds_t poll_interval_us = 250 * 1000;

continuation change_layer(run_state& state) {
    take_stratum_index(state.values.new_layer, state.paths.layer);
    const int old_layer = state.current_layer;
    state.current_layer = state.values.new_layer;
    // Compared before the limits, so a number outside 1..nl always counts as a change.
    if (state.current_layer == old_layer) return continuation::refresh;
    if (state.current_layer <= 0) state.current_layer = 1;
    if (state.current_layer > state.model.nl) state.current_layer = state.model.nl;
    save_before_layer_change(state);
    return continuation::refresh;
}

continuation pan_or_zoom(run_state& state, canvas& plot, int number) {
    pan_and_scale(state.xmin, state.xmax, state.tmin, state.tmax,
                  static_cast<std::int16_t>(number));
    state.branch_colour = 0;
    plot.pgpage();
    plot.pgsci(1);
    return continuation::redraw;
}

}  // namespace

void locate_polled_files(run_paths& paths) {
    const std::string exchange = paths.directories.exchange.string();
    paths.change = path_in(exchange, "change");
    paths.clip = path_in(exchange, "clip");
}

void wait_for_command(run_state& state) {
    bool change = false;
    do {
        ::usleep(poll_interval_us);
        take_flag(change, state.paths.change);
    } while (!change);
    put_flag(text_field("no", name_width), state.paths.change);
    // An "option" that holds no number leaves -1, which no command answers to.
    state.command_number = -1;
    take_command(state.command_number, state.paths.option);
}

continuation carry_out_command(run_state& state, canvas& plot, int number) {
    const command_spec* command = command_numbered(number);
    if (command == nullptr) {
        // The other numbers of the window's range start a new page like its commands do.
        if (number >= 80 && number <= 89) return pan_or_zoom(state, plot, number);
        return continuation::refresh;
    }
    switch (command->id) {
        case command_id::layer:
            return change_layer(state);
        case command_id::save_table:
            save_working_table(state);
            return continuation::refresh;
        case command_id::save_model:
            save_model_file(state);
            return continuation::refresh;
        case command_id::clip:
            take_gain_limit(state.values.clip, state.paths.clip);
            if (received(state.values.clip)) {
                state.clip = state.values.clip;
            } else {
                say("no value has been received from clip; nothing changed");
            }
            return continuation::refresh;
        case command_id::redraw:
        case command_id::pan_down:
        case command_id::pan_left:
        case command_id::pan_up:
        case command_id::pan_right:
        case command_id::zoom_in:
        case command_id::zoom_out:
            return pan_or_zoom(state, plot, number);
        case command_id::quit:
            return finish_run(state, plot) ? continuation::finish : continuation::refresh;
        default: {
            continuation next = continuation::refresh;
            edit_model(state, number, next);
            return next;
        }
    }
}

void command_loop(run_state& state, canvas& plot) {
    for (;;) {
        wait_for_command(state);
        switch (carry_out_command(state, plot, state.command_number)) {
            case continuation::finish:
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
    }
}

}  // namespace raykite
