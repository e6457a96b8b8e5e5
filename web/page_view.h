// What the page draws for one live state: the state itself, the travel-time curves of its
// model, the picks with their residuals and the misfit per curve and overall, as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "model/layer_model.h"
#include "web/sweep_branches.h"

namespace raykite::web {

// The model of a live state; throws raykite_error for a state without a readable model.
layer_model model_of_state(const nlohmann::json& state);

class page_view_maker {
  public:
    // The view as JSON text; a state it cannot use gives a view with "error" set.
    std::string view_of(const nlohmann::json& state);

  private:
    const std::vector<std::pair<double, double>>& picks_of(const std::string& file);

    sweep_source sweep_;
    std::string picks_file_;
    long long picks_changed_ns_ = -1;
    std::vector<std::pair<double, double>> picks_;
};

}  // namespace raykite::web
