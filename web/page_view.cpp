#include "web/page_view.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <map>

#include "picks/free_form.h"
#include "project/raykite_error.h"

namespace raykite::web {
namespace {

using nlohmann::json;

float number_at(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        throw raykite_error(std::string("the live state has no number \"") + key + "\"");
    }
    return found->get<float>();
}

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

layer_model model_of_state(const json& state) {
    const auto model = state.find("model");
    if (model == state.end() || !model->is_object()) {
        throw raykite_error("the live state has no model");
    }
    layer_model result;
    const json& layers = model->value("layers", json::array());
    result.nl = static_cast<int>(number_at(*model, "nl"));
    if (result.nl < 1 || result.nl > max_layers || static_cast<int>(layers.size()) != result.nl) {
        throw raykite_error("the live state's model has " + std::to_string(layers.size()) +
                            " layers for nl = " + std::to_string(result.nl));
    }
    for (int i = 1; i <= result.nl; ++i) {
        const json& layer = layers[static_cast<std::size_t>(i - 1)];
        result.vt[i] = number_at(layer, "vt_kmps");
        result.vb[i] = number_at(layer, "vb_kmps");
        result.dz[i] = number_at(layer, "dz_km");
        result.vst[i] = number_at(layer, "vst_kmps");
        result.vsb[i] = number_at(layer, "vsb_kmps");
        result.rhot[i] = number_at(layer, "rhot_gcc");
        result.rhob[i] = number_at(layer, "rhob_gcc");
    }
    // The terminating element, as the binary model file ends the model.
    result.vt[result.nl + 1] = -1.0f;
    return result;
}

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

std::string page_view_maker::view_of(const json& state) {
    json view = {{"state", state},
                 {"curves", json::array()},
                 {"picks", json::array()},
                 {"misfit", nullptr},
                 {"error", nullptr}};
    try {
        const layer_model model = model_of_state(state);
        const sweep_result sweep = sweep_.curves_of(model, state.value("current_layer", 1),
                                                    number_at(state, "source_depth_km"),
                                                    number_at(state, "receiver_depth_km"));
        view["curves"] = curves_json(sweep.curves);
        view["curves_cut"] = sweep.cut;
        const json& picks = state.value("picks", json());
        if (picks.is_object() && picks.value("file", "") != "") {
            std::map<std::string, misfit_sum> per_curve;
            misfit_sum overall;
            for (const pick_residual& r :
                 first_arrival_residuals(sweep.curves, picks_of(picks.value("file", "")))) {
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
    } catch (const raykite_error& error) {
        view["error"] = error.what();
    }
    return view.dump();
}

}  // namespace raykite::web
