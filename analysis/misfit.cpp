/*
 * Matches observed picks to arrivals computed from a layer model and sums the residuals, overall
 * and per branch. Work runs in passes: candidate families are settled for each pick, the needed
 * ones become sheets, the sheets are solved with the best arrival kept, and residuals are written
 * back and summed. Vectors indexed by j follow the picks sorted by distance, and order[j] leads
 * back to the table; vectors indexed by k follow the filtered family list. Mixing the two indices
 * would credit residuals to the wrong pick or branch.
 */
#include "analysis/misfit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "analysis/branch_sheets.h"
#include "analysis/ray_family.h"
#include "core/raykite_error.h"
#include "core/text_field.h"

namespace raykite {
namespace {

// Ten times the solved times' tolerance.
constexpr double pruning_margin_s = 10.0 * sheet_time_tolerance_s;

// family_index is a position in the filtered family list, shared by `sheets` and `per_branch`; it
// is not a layer number.
struct match {
    std::size_t family_index = 0;
    arrival at;
};

struct accumulator {
    std::size_t n = 0;
    double sum = 0.0;
    double sum2 = 0.0;
    double chi2 = 0.0;

    // The uncertainty is a divisor, so it has to be nonzero. A residual of 0.02 s with an
    // uncertainty of 0.01 s adds 4 to chi2.
    void add(double residual, double uncertainty) {
        ++n;
        sum += residual;
        sum2 += residual * residual;
        chi2 += (residual / uncertainty) * (residual / uncertainty);
    }
    misfit_summary summary() const {
        misfit_summary s;
        s.picks = n;
        // With no picks the zero defaults are returned, which avoids 0/0.
        if (n == 0) return s;
        const double count = static_cast<double>(n);
        s.mean_s = sum / count;
        // The rms is taken about zero, not about the mean: residuals of +0.1 and -0.1 s give a
        // mean of 0 and an rms of 0.1 s.
        s.rms_s = std::sqrt(sum2 / count);
        s.chi2_per_pick = chi2 / count;
        return s;
    }
};

}  // namespace

misfit_result misfit_of_picks(const analysis_model& model, std::span<const table_pick> picks,
                              const misfit_options& options) {
    // The picks in the order of their distances from the shot.
    std::vector<std::size_t> order(picks.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
    // A 1-D model is the same on both sides of the shot: a pick at -x is matched at x.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::fabs(picks[a].x_km) < std::fabs(picks[b].x_km);
    });
    double max_km = 0.0;
    for (const table_pick& pick : picks) max_km = std::max(max_km, std::fabs(pick.x_km));
    if (!(max_km <= max_analysis_offset_km)) {
        throw raykite_error("a pick at " + std::to_string(max_km) +
                            " km from the shot: the analysis takes offsets of 0 to " +
                            std::to_string(max_analysis_offset_km) + " km");
    }

    std::vector<ray_family> families = ray_families(model);
    if (options.branch_filter) {
        // Families are dropped before anything is indexed by k, so the positions stay fixed from
        // here on.
        std::erase_if(families, [&](const ray_family& f) { return !options.branch_filter(f.id); });
    }
    // Which branches each phase code of the map may take; other codes may take all.
    std::map<int, std::vector<char>> allowed;
    for (const auto& [code, ids] : options.phase_map) {
        std::vector<char>& flags = allowed[code];
        flags.assign(families.size(), 0);
        for (std::size_t k = 0; k < families.size(); ++k) {
            // A mapped branch that the model lacks sets no flag. If that holds for all branches of
            // a code, its picks end uncovered; they do not fall back to the other families.
            flags[k] = std::find(ids.begin(), ids.end(), families[k].id) != ids.end();
        }
    }
    // Null means that no family is barred. The pointers lead into `allowed`, which gains no
    // entries after this, and std::map nodes do not move.
    std::vector<const std::vector<char>*> allowed_for(order.size(), nullptr);
    std::vector<char> first_for(order.size(), options.first_arrivals);
    // Only the families some pick may take are cut into sheets.
    std::vector<char> needed(families.size(), 0);
    for (std::size_t j = 0; j < order.size(); ++j) {
        const int code = picks[order[j]].code;
        // First-arrivals mode bypasses the phase map altogether.
        const auto entry = options.first_arrivals ? allowed.end() : allowed.find(code);
        if (entry == allowed.end()) {
            needed.assign(families.size(), 1);
            // Reached only without a usable map entry, so a code named in both phase_map and
            // first_arrival_codes follows phase_map.
            first_for[j] = options.first_arrivals || options.first_arrival_codes.contains(code);
            continue;
        }
        allowed_for[j] = &entry->second;
        for (std::size_t k = 0; k < families.size(); ++k) needed[k] |= entry->second[k];
    }
    std::vector<std::optional<branch_sheets>> sheets(families.size());
    for (std::size_t k = 0; k < families.size(); ++k) {
        // The family is moved out, so later code takes the id from the sheets. An unneeded family
        // leaves an empty slot, which keeps k aligned.
        if (needed[k]) sheets[k].emplace(std::move(families[k]), max_km);
    }

    std::vector<std::optional<match>> best(order.size());
    for (std::size_t j = 0; j < order.size(); ++j) {
        const double t = picks[order[j]].t_s;
        std::optional<match>& m = best[j];
        // A sheet whose arrival is bound to lose by more than the solve's error against the
        // best so far is not solved: the matching is the same as if it were.
        const auto worth = [&](double lo, double hi) {
            if (!m) return true;
            if (first_for[j]) return lo <= m->at.t_s + pruning_margin_s;
            // Distance from t to the range, zero when t lies inside it.
            const double nearest = std::max({lo - t, t - hi, 0.0});
            return nearest <= std::fabs(t - m->at.t_s) + pruning_margin_s;
        };
        for (std::size_t k = 0; k < sheets.size(); ++k) {
            if (!sheets[k] || (allowed_for[j] && !(*allowed_for[j])[k])) continue;
            sheets[k]->arrivals_at(std::fabs(picks[order[j]].x_km), worth, [&](const arrival& a) {
                // The comparison is strict, so on a tie the arrival found first stays, and the
                // order of the families decides.
                const bool better =
                    !m || (first_for[j] ? a.t_s < m->at.t_s
                                        : std::fabs(t - a.t_s) < std::fabs(t - m->at.t_s));
                if (better) m = match{k, a};
            });
        }
    }

    misfit_result result;
    result.picks = picks.size();
    result.residuals.resize(picks.size());
    std::vector<accumulator> per_branch(sheets.size());
    accumulator overall;
    for (std::size_t j = 0; j < order.size(); ++j) {
        const table_pick& pick = picks[order[j]];
        // Written at the pick's place in the table, whatever its place in the sorted order.
        pick_residual& r = result.residuals[order[j]];
        r.pick = pick;
        // An uncovered pick keeps an empty branch and zero figures; its zero residual is not a
        // perfect fit, so test `branch` before using it.
        if (!best[j]) continue;
        const match& m = *best[j];
        r.branch = sheets[m.family_index]->id();
        r.computed_s = m.at.t_s;
        r.residual_s = pick.t_s - m.at.t_s;
        r.p_s_per_km = m.at.p_s_per_km;
        per_branch[m.family_index].add(r.residual_s, pick.uncertainty_s);
    }
    // Sums in the order of the table, so that the result does not depend on the sorting.
    for (const pick_residual& r : result.residuals) {
        if (r.branch) {
            overall.add(r.residual_s, r.pick.uncertainty_s);
            ++result.matched;
        } else {
            ++result.uncovered;
        }
    }
    result.overall = overall.summary();
    for (std::size_t k = 0; k < sheets.size(); ++k) {
        // The count also guards the dereference: a family without sheets can have matched nothing.
        if (per_branch[k].n > 0)
            result.branches.push_back({sheets[k]->id(), per_branch[k].summary()});
    }
    return result;
}

misfit_result misfit_of_model(const layer_model& model, shot_geometry geometry,
                              std::span<const table_pick> picks, const misfit_options& options) {
    return misfit_of_picks(prepare_analysis_model(model, geometry), picks, options);
}

void add_phase_mapping(const std::string& text, std::map<int, std::vector<branch_id>>& map) {
    const std::size_t equals = text.find('=');
    int code = 0;
    const char* first = text.data();
    // Without '=' the range is empty and from_chars fails. Spaces around the code are not stripped
    // here, so "1 =turn-2" is refused, as is "1x=turn-2", where parsing stops before the end.
    const char* stop = text.data() + (equals == std::string::npos ? 0 : equals);
    const auto [end, error] = std::from_chars(first, stop, code);
    if (equals == std::string::npos || error != std::errc() || end != stop ||
        equals + 1 >= text.size()) {
        throw raykite_error("--phase needs CODE=BRANCH[,BRANCH...], not \"" + text + "\"");
    }
    // A repeated code extends its list: "1=turn-2" followed by "1=turn-3" leaves both branches.
    std::vector<branch_id>& ids = map[code];
    for (const std::string_view item : comma_items(std::string_view(text).substr(equals + 1))) {
        const std::string name(item);
        const std::optional<branch_id> id = branch_of_name(name);
        if (!id) {
            throw raykite_error("--phase: \"" + name +
                                "\" is no branch name (direct, turn-N, refl-N, head-N)");
        }
        ids.push_back(*id);
    }
}

}  // namespace raykite
