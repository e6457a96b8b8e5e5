#pragma once

namespace raykite {

// What the command loop does once a command has been carried out.
enum class continuation {
    refresh,  // recompute the curves, redraw, poll again
    redraw,   // redraw the points already held, poll again
    poll,     // poll again at once
    finish,   // the run is over
};

}  // namespace raykite
