#include "driver/command_loop.h"

#include <unistd.h>

#include <cstdint>

#include "driver/model_edits.h"
#include "driver/model_saving.h"
#include "driver/refresh.h"
#include "driver/start_up.h"
#include "engine/pan_and_scale.h"
#include "exchange/exchange_files.h"
#include "frontend/raykite_process.h"
#include "project/project_config.h"
#include "project/terminal.h"
#include "project/text_field.h"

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
    std::string exchange;
    project_config(text_field("RAYKITE_INVISIBLE", path_width), exchange);
    paths.change = path_in(exchange, "change");
    paths.clip = path_in(exchange, "clip");
}

void wait_for_command(run_state& state) {
    bool change = false;
    do {
        ::usleep(poll_interval_us);
        take_flag(change, state.paths.change);
    } while (!change);
    // Stamped before "change" is reset, so that a front end that has seen the reset posts
    // later than this stamp.
    state.command_taken_unix_s = unix_now_s();
    put_flag(text_field("no", name_width), state.paths.change);
    // An "option" that holds no number leaves -1, which no command answers to.
    state.command_number = -1;
    take_command(state.command_number, state.paths.option);
}

void resume_polling(run_state& state) {
    locate_polled_files(state.paths);
    wait_for_command(state);
}

continuation carry_out_command(run_state& state, canvas& plot, int number) {
    if (number == 0) return change_layer(state);
    if (number == 70) {
        save_working_table(state);
        return continuation::refresh;
    }
    if (number == 71) {
        save_model_file(state);
        return continuation::refresh;
    }
    if (number == 9) {
        take_gain_limit(state.values.clip, state.paths.clip);
        if (received(state.values.clip)) {
            state.clip = state.values.clip;
        } else {
            say_refusal("no value has been received from clip; nothing changed");
        }
        return continuation::refresh;
    }
    if (number >= 80 && number <= 89) return pan_or_zoom(state, plot, number);
    continuation next = continuation::refresh;
    if (edit_model(state, number, next)) return next;
    if (number == 99) {
        finish_run(state, plot);
        return continuation::finish;
    }
    return continuation::refresh;
}

void command_loop(run_state& state, canvas& plot, live_state_publisher& live) {
    for (;;) {
        resume_polling(state);
        live.command_taken(state.command_number, state.command_taken_unix_s);
        switch (carry_out_command(state, plot, state.command_number)) {
            case continuation::finish:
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
        live.publish(state);
    }
}

}  // namespace raykite
