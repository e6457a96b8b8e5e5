// raykite: fits a layered Earth to refraction data, driven by the front end through the
// exchange files. The sign-on banner comes first, before anything is read.
#include "driver/command_loop.h"
#include "driver/live_state.h"
#include "driver/pgplot_canvas.h"
#include "driver/refresh.h"
#include "driver/run_state.h"
#include "driver/start_up.h"
#include "model/list_strata.h"
#include "project/program_main.h"

int main() {
    return raykite::run_program("raykite", [] {
        raykite::show_banner();
        raykite::run_state state;
        raykite::pgplot_canvas plot;
        raykite::start_up(state, plot);
        raykite::refresh_step(state, plot);
        raykite::live_state_publisher live(state);
        live.publish(state);
        raykite::command_loop(state, plot, live);
        return 0;
    });
}
