// raykite: fits a layered Earth to refraction data, driven by the front end through the
// exchange files. The sign-on banner comes first, before anything is read. Its settings
// come from raykite.config and its commands from the front end, so it takes no arguments
// but how it draws its curves, --help and --version, which answer before anything is read
// or written.
#include "core/argument_reader.h"
#include "core/raykite_error.h"
#include "core/program_main.h"
#include "driver/command_loop.h"
#include "driver/live_state.h"
#include "driver/pgplot_canvas.h"
#include "driver/refresh.h"
#include "driver/run_state.h"
#include "driver/start_up.h"
#include "model/list_strata.h"

namespace {

constexpr const char* usage =
    "usage: raykite\n"
    "Fits a layered Earth to refraction travel times. Run in a project directory (or the\n"
    "one named by RAYKITE): reads raykite.config, the model raykite.out, the picks and the\n"
    "trace panel it names, draws the travel-time curves with PGPLOT (device PGPLOT_DEV)\n"
    "and takes its commands from a front end (raykite-web, raykite-ctl) through the\n"
    "exchange files in RAYKITE_INVISIBLE (default: the project's .raykite).\n"
    "  --curves complete  draw the complete branches of the travel-time analysis (direct,\n"
    "              turn-N, refl-N, head-N in raykite-web's colours) instead of the points\n"
    "              of the ray-parameter sweep; --curves sweep (the default) draws those\n"
    "  --help      this text\n"
    "  --version   the release\n";

}  // namespace

int main(int argc, char** argv) {
    return raykite::run_program("raykite", [&] {
        bool complete = false;
        raykite::argument_reader line("raykite", usage);
        line.value("--curves", [&](const std::string& text) {
            if (text != "complete" && text != "sweep") {
                throw raykite::raykite_error("--curves is complete or sweep, not \"" + text + "\"");
            }
            complete = text == "complete";
        });
        if (!line.parse(argc, argv)) return 0;
        raykite::show_banner();
        raykite::run_state state;
        state.session.complete_curves = complete;
        raykite::pgplot_canvas plot;
        raykite::start_up(state, plot);
        raykite::refresh_step(state, plot);
        // Before the first state names this run, so a front end that sees it posts after.
        raykite::clear_stale_post(state.session);
        raykite::live_state_publisher live(state);
        live.publish(state);
        raykite::command_loop(state, plot, live);
        return 0;
    });
}
