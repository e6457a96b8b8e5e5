#include "analysis/misfit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "project/raykite_error.h"

namespace raykite {
namespace {

struct match {
    std::size_t branch_index = 0;
    arrival at;
};

// The arrival of branches[k] (k among `candidates`) nearest in time to t.
std::optional<match> nearest_arrival(std::span<const branch> branches,
                                     const std::vector<std::size_t>& candidates, double x,
                                     double t) {
    std::optional<match> best;
    for (std::size_t k : candidates) {
        for (const arrival& computed : arrivals_at(branches[k], x)) {
            if (!best || std::fabs(t - computed.t_s) < std::fabs(t - best->at.t_s)) {
                best = match{k, computed};
            }
        }
    }
    return best;
}

struct accumulator {
    std::size_t n = 0;
    double sum = 0.0;
    double sum2 = 0.0;
    double chi2 = 0.0;

    void add(double residual, double uncertainty) {
        ++n;
        sum += residual;
        sum2 += residual * residual;
        chi2 += (residual / uncertainty) * (residual / uncertainty);
    }
    misfit_summary summary() const {
        misfit_summary s;
        s.picks = n;
        if (n == 0) return s;
        const double count = static_cast<double>(n);
        s.mean_s = sum / count;
        s.rms_s = std::sqrt(sum2 / count);
        s.chi2_per_pick = chi2 / count;
        return s;
    }
};

}  // namespace

misfit_result misfit_of_picks(std::span<const branch> branches, std::span<const table_pick> picks,
                              const misfit_options& options) {
    std::vector<std::size_t> every(branches.size());
    for (std::size_t k = 0; k < every.size(); ++k) every[k] = k;
    std::map<int, std::vector<std::size_t>> mapped;
    for (const auto& [code, ids] : options.phase_map) {
        std::vector<std::size_t>& indices = mapped[code];
        for (std::size_t k = 0; k < branches.size(); ++k) {
            if (std::find(ids.begin(), ids.end(), branches[k].id) != ids.end())
                indices.push_back(k);
        }
    }

    misfit_result result;
    result.picks = picks.size();
    std::vector<accumulator> per_branch(branches.size());
    accumulator overall;
    for (const table_pick& pick : picks) {
        pick_residual r;
        r.pick = pick;
        std::optional<match> m;
        if (options.first_arrivals) {
            if (auto first = first_arrival_at(branches, pick.x_km)) {
                m = match{first->branch_index, first->at};
            }
        } else {
            const auto entry = mapped.find(pick.code);
            m = nearest_arrival(branches, entry == mapped.end() ? every : entry->second, pick.x_km,
                                pick.t_s);
        }
        if (m) {
            r.branch = branches[m->branch_index].id;
            r.computed_s = m->at.t_s;
            r.residual_s = pick.t_s - m->at.t_s;
            r.p_s_per_km = m->at.p_s_per_km;
            per_branch[m->branch_index].add(r.residual_s, pick.uncertainty_s);
            overall.add(r.residual_s, pick.uncertainty_s);
            ++result.matched;
        } else {
            ++result.uncovered;
        }
        result.residuals.push_back(r);
    }
    result.overall = overall.summary();
    for (std::size_t k = 0; k < branches.size(); ++k) {
        if (per_branch[k].n > 0)
            result.branches.push_back({branches[k].id, per_branch[k].summary()});
    }
    return result;
}

misfit_result misfit_of_model(const layer_model& model, shot_geometry geometry,
                              std::span<const table_pick> picks, const misfit_options& options) {
    const analysis_model prepared = prepare_analysis_model(model, geometry);
    offset_range range{0.0, 0.0};
    for (const table_pick& pick : picks) range.max_km = std::max(range.max_km, pick.x_km);
    const std::vector<branch> branches = complete_branches(prepared, range);
    return misfit_of_picks(branches, picks, options);
}

void add_phase_mapping(const std::string& text, std::map<int, std::vector<branch_id>>& map) {
    const std::size_t equals = text.find('=');
    int code = 0;
    const char* first = text.data();
    const char* stop = text.data() + (equals == std::string::npos ? 0 : equals);
    const auto [end, error] = std::from_chars(first, stop, code);
    if (equals == std::string::npos || error != std::errc() || end != stop ||
        equals + 1 >= text.size()) {
        throw raykite_error("--phase needs CODE=BRANCH[,BRANCH...], not \"" + text + "\"");
    }
    std::vector<branch_id>& ids = map[code];
    std::size_t start = equals + 1;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string name = text.substr(start, comma - start);
        const std::optional<branch_id> id = branch_of_name(name);
        if (!id) {
            throw raykite_error("--phase: \"" + name +
                                "\" is no branch name (direct, turn-N, refl-N, head-N)");
        }
        ids.push_back(*id);
        start = comma + 1;
    }
}

}  // namespace raykite
