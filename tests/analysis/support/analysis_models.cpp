/*
 * Builds the fixed six-layer model and finds a branch by its printed name; the pointer it returns
 * points into the caller's vector, so it holds only while that vector lives and its elements stay
 * in place.
 */
#include "tests/analysis/support/analysis_models.h"

#include "bench/reference_models.h"

namespace raykite::testing {

layer_model crustal_starting_model() {
    return reference_models::model_of({{4.36f, 4.39f, 0.09f},
                                       {5.57f, 6.00f, 3.33f},
                                       {6.15f, 6.16f, 9.72f},
                                       {6.16f, 6.11f, 9.01f},
                                       {6.52f, 6.62f, 13.40f},
                                       {7.91f, 7.91f, 10.59f}});
}

const branch* find_branch(const std::vector<branch>& branches, const std::string& name) {
    for (const branch& b : branches) {
        if (branch_name(b.id) == name) return &b;
    }
    return nullptr;
}

}  // namespace raykite::testing
