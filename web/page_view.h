// What the page draws for one live state, as JSON: the state itself, the complete branches of
// its model in their stable colours, and the misfit of the picks raykite loaded (per branch,
// overall and every residual, as the tools report it), and the history of models.
#pragma once

#include <string>

#include "state/live_state.h"
#include "picks/pick_table.h"
#include "web/model_history.h"

namespace raykite::web {

// The colour of a branch on the page: the branches of one layer share a hue (turning,
// reflected and head waves told apart by their line), the direct wave is black.
std::string branch_colour(int colour_index);

class page_view_maker {
  public:
    // Records every state in `history`, which must outlive the maker.
    explicit page_view_maker(model_history& history) : history_(history) {}

    // The view as JSON text, the state as raykite wrote it (`text`) included. A model or
    // picks file the analysis refuses gives a view without branches and its "error".
    // The state is also recorded in the history of models.
    std::string view_of(const live_state& state, const std::string& text);

  private:
    // The picks of `file`, read again only when the file changed.
    const pick_table& picks_of(const std::string& file);

    model_history& history_;
    pick_table picks_;
    long long picks_changed_ns_ = -1;
};

}  // namespace raykite::web
