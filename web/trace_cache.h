// The gained trace panel of the latest picture, kept while the panel file, its size and the
// gain stay the same, so that panning and zooming redraw without reading the file again.
#pragma once

#include <mutex>
#include <string>

#include "state/live_state.h"
#include "panel/trace_gain.h"
#include "web/trace_image.h"

namespace raykite::web {

class trace_cache {
  public:
    // The panel as a PNG picture of `frame`; throws raykite_error as load_panel and
    // traces_png do.
    std::string picture(const live_panel& panel, const gain_settings& gain,
                        const image_frame& frame, double clip);

  private:
    std::mutex mutex_;
    std::string key_;  // of the panel held; empty: none
    trace_panel_data panel_;
};

}  // namespace raykite::web
