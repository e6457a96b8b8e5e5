#include "tests/analysis/support/analysis_models.h"

#include "bench/reference_models.h"

namespace raykite::testing {

layer_model crustal_starting_model() { return reference_models::crustal_shot_start(); }

const branch* find_branch(const std::vector<branch>& branches, const std::string& name) {
    for (const branch& b : branches) {
        if (branch_name(b.id) == name) return &b;
    }
    return nullptr;
}

}  // namespace raykite::testing
