// What the page draws for one live state: the state itself, the travel-time curves of its
// model, the picks with their residuals and the misfit per curve and overall, as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "frontend/live_state.h"
#include "web/sweep_branches.h"

namespace raykite::web {

class page_view_maker {
  public:
    // The view as JSON text, the state as raykite wrote it (`text`) included.
    std::string view_of(const live_state& state, const std::string& text);

  private:
    const std::vector<std::pair<double, double>>& picks_of(const std::string& file);

    sweep_source sweep_;
    std::string picks_file_;
    long long picks_changed_ns_ = -1;
    std::vector<std::pair<double, double>> picks_;
};

}  // namespace raykite::web
