#include "web/page_view.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "picks/free_form.h"

namespace raykite::web {
namespace {

using nlohmann::json;

json curves_json(const std::vector<curve>& curves) {
    json list = json::array();
    for (const curve& c : curves) {
        list.push_back({{"name", c.name}, {"colour", c.colour}, {"x_km", c.x_km}, {"t_s", c.t_s}});
    }
    return list;
}

struct misfit_sum {
    int count = 0;
    double sum_s = 0.0;
    double sum_squares_s2 = 0.0;
    void add(double r) {
        ++count;
        sum_s += r;
        sum_squares_s2 += r * r;
    }
    json as_json(const std::string& name) const {
        return {{"name", name},
                {"count", count},
                {"mean_s", count ? sum_s / count : 0.0},
                {"rms_s", count ? std::sqrt(sum_squares_s2 / count) : 0.0}};
    }
};

}  // namespace

const std::vector<std::pair<double, double>>& page_view_maker::picks_of(const std::string& file) {
    struct stat status {};
    const long long changed_ns = ::stat(file.c_str(), &status) == 0
                                     ? status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec
                                     : -1;
    if (file == picks_file_ && changed_ns == picks_changed_ns_) return picks_;
    picks_file_ = file;
    picks_changed_ns_ = changed_ns;
    picks_.clear();
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        float x = 0.0f;
        float t = 0.0f;
        if (read_pick_line(line, x, t)) picks_.emplace_back(x, t);
    }
    return picks_;
}

std::string page_view_maker::view_of(const live_state& state, const std::string& text) {
    json view = {{"state", json::parse(text)},
                 {"curves", json::array()},
                 {"picks", json::array()},
                 {"misfit", nullptr}};
    const sweep_result sweep = sweep_.curves_of(state.model, state.current_layer,
                                                state.source_depth_km, state.receiver_depth_km);
    view["curves"] = curves_json(sweep.curves);
    view["curves_cut"] = sweep.cut;
    if (state.picks) {
        std::map<std::string, misfit_sum> per_curve;
        misfit_sum overall;
        for (const pick_residual& r :
             first_arrival_residuals(sweep.curves, picks_of(state.picks->file))) {
            json pick = {
                {"x_km", r.x_km}, {"t_s", r.t_s}, {"residual_s", nullptr}, {"curve", r.curve}};
            if (r.residual_s) {
                pick["residual_s"] = *r.residual_s;
                per_curve[r.curve].add(*r.residual_s);
                overall.add(*r.residual_s);
            }
            view["picks"].push_back(std::move(pick));
        }
        json rows = json::array();
        for (const auto& [name, sum] : per_curve) rows.push_back(sum.as_json(name));
        view["misfit"] = {{"curves", rows}, {"overall", overall.as_json("all")}};
    }
    return view.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace raykite::web
