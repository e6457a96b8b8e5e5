// raykite for Python: models, picks, branches, first arrivals, misfit, fit and ensembles as
// numpy arrays. Every function does what the command-line tools do with the same inputs
// (the same readers, the same analysis, the same JSON reports), so that a notebook and a
// script agree with raykite-curves to the bit. Arrays are views where the data already lie
// in memory in a form numpy can stride through (a model's layers, the points of a branch,
// a pick table); raykite's errors arrive as raykite.Error with the tools' messages.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analysis/branch_id.h"
#include "analysis/branches.h"
#include "analysis/misfit.h"
#include "analysis/misfit_report.h"
#include "analysis/phase_map.h"
#include "core/file_output.h"
#include "core/raykite_error.h"
#include "core/terminal.h"
#include "ensemble/ensemble_json.h"
#include "ensemble/ensemble_sampler.h"
#include "ensemble/ensemble_summaries.h"
#include "fit/fit_layers.h"
#include "fit/fit_report_text.h"
#include "interchange/model_text.h"
#include "interchange/shot_picks.h"
#include "interchange/text_input.h"
#include "model/layer_model.h"
#include "model/model_file.h"
#include "picks/pick_table.h"
#ifdef RAYKITE_WITH_SEGY
#include "gather/read_gather.h"
#endif

namespace py = pybind11;

namespace raykite {
namespace {

// Stands for "no arrival" in the times and slopes that first_arrivals returns; the list of names
// holds None at the same index.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Depths in metres arrive as raykite-curves reads them, in single precision, and are
// converted to km as it converts them: the same geometry to the bit.
shot_geometry geometry_of(double src_depth_m, double rec_depth_m) {
    constexpr double km_per_m = 0.001;
    // Each depth is rounded to single precision while still in metres, then scaled in double.
    // Scaling first and rounding afterwards could give another last bit, and with it times that
    // differ from the command-line tool's.
    return {float(src_depth_m) * km_per_m, float(rec_depth_m) * km_per_m};
}

// No name gives no format, which leaves the choice to the caller; an unknown name throws. A caller
// that does pass a name can therefore dereference the result without testing it, as write_model
// and the model_text binding do.
std::optional<model_format> format_named(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    const std::optional<model_format> format = model_format_named(*name);
    if (!format) throw raykite_error("unknown model format \"" + *name + "\" (binary, nd, csv, table)");
    return format;
}

// A phase map as the tools' --phase options: a text "1=direct,turn-1", a list of them, or a
// dict {1: ["direct", "turn-1"], 2: "nearest"}. With none (and not first arrivals) the phase
// map of the project in `project_dir` holds, as it does for a tool run there.
using phase_argument = std::variant<std::monostate, std::string, std::vector<std::string>,
                                    std::map<int, std::variant<std::string, std::vector<std::string>>>>;

// Brings the shapes a phase argument can have down to one list of "code=choice" texts, which the
// library function of the same name then parses. None matches the monostate alternative and leaves
// the list empty.
misfit_options misfit_options_of(const phase_argument& phase, bool first_arrivals,
                                 const std::string& project_dir) {
    std::vector<std::string> mappings;
    if (const auto* one = std::get_if<std::string>(&phase)) mappings.push_back(*one);
    if (const auto* many = std::get_if<std::vector<std::string>>(&phase)) mappings = *many;
    // A dict gives one text per code, in ascending order of code since std::map sorts its keys:
    // {2: "nearest", 1: ["direct", "turn-1"]} becomes "1=direct,turn-1" and then "2=nearest".
    if (const auto* map = std::get_if<std::map<int, std::variant<std::string, std::vector<std::string>>>>(&phase)) {
        for (const auto& [code, choice] : *map) {
            std::string text = std::to_string(code) + "=";
            if (const auto* word = std::get_if<std::string>(&choice)) {
                text += *word;
            } else {
                const auto& names = std::get<std::vector<std::string>>(choice);
                for (std::size_t k = 0; k < names.size(); ++k) text += (k ? "," : "") + names[k];
            }
            mappings.push_back(text);
        }
    }
    // The test is on the collected texts, not on whether an argument was passed: an empty list or
    // dict beside first_arrivals counts as no phase map and goes through.
    if (first_arrivals && !mappings.empty()) {
        throw raykite_error("--first-arrivals and --phase: one at a time");
    }
    // The qualification matters. An unqualified call would find this function first, the vector
    // would convert to a phase_argument, and the function would call itself without end.
    return raykite::misfit_options_of(mappings, first_arrivals, project_dir);
}

// nlohmann's JSON text read by Python's json module: numbers keep every bit (both write and
// read the shortest round-trip form).
py::object python_of(const std::string& json_text) {
    // This runs Python code, so the interpreter lock must be held: fit and ensemble call it only
    // after the block that releases the lock has closed.
    return py::module_::import("json").attr("loads")(json_text);
}

// Hands a heap object over to Python: the capsule deletes it when the last reference goes, and
// each array made with the capsule as its base holds one. `data` must come from new with exactly
// the type T, and nothing else may delete it.
template <class T>
py::capsule owner_of(T* data) {
    return py::capsule(data, [](void* p) { delete static_cast<T*>(p); });
}

// A strided view of one double member of each element of `items`, kept alive by `base`.
template <class Item>
py::array_t<double> member_view(const std::vector<Item>& items, const double* first, py::handle base) {
    // The stride is the size of the whole element, so numpy steps from one struct to the same
    // member of the next. A table_pick of three doubles and an int commonly takes 32 bytes, which
    // puts successive t_s values 32 bytes apart. Passing a base is what makes pybind11 refer to
    // the memory instead of copying it, so the vector must not grow or move while a view exists.
    return py::array_t<double>({py::ssize_t(items.size())}, {py::ssize_t(sizeof(Item))},
                               items.empty() ? nullptr : first, base);
}

// Takes the Python object rather than a layer_model reference because the array needs it as its
// base: the model then lives as long as a view of it does. `field` selects which of the layer
// arrays is shown.
py::array_t<float> layer_view(py::object self, layer_array layer_model::*field) {
    layer_model& model = self.cast<layer_model&>();
    // Layers are numbered from 1 and element 0 is left out, so with nl = 3 the elements 1 to 3
    // appear in numpy as indices 0 to 2.
    return py::array_t<float>({py::ssize_t(model.nl)}, {py::ssize_t(sizeof(float))},
                              (model.*field).data() + 1, self);
}

// Builds a model from separate columns: the lengths are checked before anything is copied, the
// layers are checked once every column is in place, and end_model completes the result. Columns
// that are not given keep the values a new layer_model has.
layer_model model_of_arrays(const std::vector<float>& vt, const std::vector<float>& vb,
                            const std::vector<float>& dz, std::optional<std::vector<float>> vst,
                            std::optional<std::vector<float>> vsb,
                            std::optional<std::vector<float>> rhot,
                            std::optional<std::vector<float>> rhob) {
    // The length of vt sets the number of layers, and the other columns are held to it. The bound
    // is tested before the loops write up to element n and before n is narrowed to int.
    const std::size_t n = vt.size();
    if (n < 1 || n > std::size_t(max_layers)) {
        throw raykite_error("a model holds 1 to " + std::to_string(max_layers) + " layers, not " +
                            std::to_string(n));
    }
    // Requires exactly n values, so that the copying loops can index a column without looking at
    // its size again. The name goes into the message, for example "vb has 2 values for 3 layers".
    auto check = [&](const std::vector<float>& values, const char* name) {
        if (values.size() != n) {
            throw raykite_error(std::string(name) + " has " + std::to_string(values.size()) +
                                " values for " + std::to_string(n) + " layers");
        }
    };
    check(vb, "vb");
    check(dz, "dz");
    layer_model model;
    model.nl = int(n);
    for (std::size_t i = 0; i < n; ++i) {
        model.vt[i + 1] = vt[i];
        model.vb[i + 1] = vb[i];
        model.dz[i + 1] = dz[i];
    }
    // Pairs each optional argument with the member it fills. `names` below runs in the same order
    // and the loop counts to 4, so a further column needs a change in all three places.
    const std::pair<std::optional<std::vector<float>>*, layer_array*> optional_fields[] = {
        {&vst, &model.vst}, {&vsb, &model.vsb}, {&rhot, &model.rhot}, {&rhob, &model.rhob}};
    const char* names[] = {"vst", "vsb", "rhot", "rhob"};
    for (std::size_t f = 0; f < 4; ++f) {
        // The outer dereference gives the optional itself, so this asks whether the caller passed
        // the column, not whether it is empty: an empty list counts as passed and fails the length
        // check.
        if (!*optional_fields[f].first) continue;
        check(**optional_fields[f].first, names[f]);
        for (std::size_t i = 0; i < n; ++i) (*optional_fields[f].second)[i + 1] = (**optional_fields[f].first)[i];
    }
    // Runs after the optional columns are copied because layer_fault judges the seven values of a
    // layer together. An empty text means no fault; otherwise the message counts layers from 1, so
    // the first entry of each Python list is layer 1.
    for (int i = 1; i <= model.nl; ++i) {
        const std::string fault = layer_fault(model.vt[i], model.vb[i], model.dz[i], model.vst[i],
                                              model.vsb[i], model.rhot[i], model.rhob[i]);
        if (!fault.empty()) throw raykite_error("layer " + std::to_string(i) + ": " + fault);
    }
    // Comes last, when nl and the checked layers are final.
    end_model(model);
    return model;
}

// Without a format name an empty optional goes on to load_model, which then settles the format
// itself. Of what load_model returns, only the model is passed to Python.
layer_model read_model(const std::string& path, const std::optional<std::string>& format) {
    return load_model(path, format_named(format)).model;
}

void write_model(const layer_model& model, const std::string& path,
                 const std::optional<std::string>& format_name, bool force) {
    // A given name wins over the path's ending: format "csv" with a path ending in .nd writes CSV.
    // The dereference holds because format_named either returns a format or throws when it gets a
    // name.
    const model_format format = format_name ? *format_named(format_name) : model_format_of_path(path);
    // The binary form has its own writer, which takes the choice between replacing and creating as
    // a mode; the text formats make the same choice through two functions below.
    if (format == model_format::binary) {
        write_model_file(path, model, force ? model_write_mode::replace : model_write_mode::create_new);
        return;
    }
    // The whole text exists before the file functions are called, so an error while formatting
    // leaves an existing file as it was.
    const std::string text = model_text(model, format, path);
    if (force) {
        replace_file(path, text);
    } else {
        create_new_file(path, text);
    }
}

// The table is put on the heap because the returned arrays look into its vector after this
// function has ended. All four share one capsule, so keeping just one of them keeps the whole
// table in memory.
py::dict read_picks(const std::string& path, double default_uncertainty_s) {
    auto* table = new pick_table(read_pick_table(path, default_uncertainty_s));
    const py::capsule base = owner_of(table);
    const std::vector<table_pick>& picks = table->picks;
    // An empty vector has no first element whose members could be addressed, so a null pointer
    // goes on instead and the arrays have length 0.
    const table_pick* first = picks.empty() ? nullptr : picks.data();
    py::dict out;
    out["file"] = table->file;
    out["x_km"] = member_view(picks, first ? &first->x_km : nullptr, base);
    out["t_s"] = member_view(picks, first ? &first->t_s : nullptr, base);
    out["uncertainty_s"] = member_view(picks, first ? &first->uncertainty_s : nullptr, base);
    // member_view handles doubles only; the integer codes need their own array, with the same
    // stride and base.
    out["code"] = py::array_t<int>({py::ssize_t(picks.size())}, {py::ssize_t(sizeof(table_pick))},
                                   first ? &first->code : nullptr, base);
    return out;
}

// A survey's pick table (the shots, plain or CSV layout) as raykite-picks reads it, one shot
// and side chosen, as arrays of offsets, times, uncertainties and codes.
py::dict read_pick_table_of(const std::string& path, std::optional<std::string> layout_name,
                            std::optional<int> shot, std::optional<double> shot_x_km,
                            const std::string& side, std::vector<int> codes, double static_s) {
    // The shot's number and position are passed on as optionals, so either may be left unset here;
    // choose_shot makes the selection from them.
    shot_choice choice;
    choice.number = shot;
    choice.xshot_km = shot_x_km;
    // The word must match exactly, and it is tested before the file is opened: a misspelt side is
    // reported even when the path is wrong too.
    if (side == "both") {
        choice.side = pick_side::both;
    } else if (side == "right") {
        choice.side = pick_side::right;
    } else if (side == "left") {
        choice.side = pick_side::left;
    } else {
        throw raykite_error("--side needs both, right or left, not \"" + side + "\"");
    }
    choice.codes = std::move(codes);
    choice.static_s = static_s;
    const std::string text = read_text_file(path);
    // The layout is first taken from the text itself, and a name given by the caller then
    // overrides it. As the file has been read by now, an unreadable path is reported before an
    // unknown layout name.
    pick_layout layout = pick_layout_of(text);
    if (layout_name) {
        if (*layout_name == "shots") {
            layout = pick_layout::shots;
        } else if (*layout_name == "plain") {
            layout = pick_layout::plain;
        } else if (*layout_name == "csv") {
            layout = pick_layout::csv;
        } else {
            throw raykite_error("--layout needs shots, plain or csv, not \"" + *layout_name + "\"");
        }
    }
    auto* picks = new std::vector<survey_pick>;
    py::dict out;
    // Only this layout knows of shots, so only here does the dict get the keys shot, xshot_km and
    // other_side; a caller that uses the plain or CSV layout must not expect them.
    if (layout == pick_layout::shots) {
        const chosen_picks chosen = choose_shot(read_shot_table(text, path), choice, path);
        *picks = chosen.picks;
        out["shot"] = chosen.number;
        out["xshot_km"] = chosen.xshot_km;
        out["other_side"] = chosen.other_side;
    } else {
        *picks = choose_picks(layout == pick_layout::csv ? read_csv_picks(text, path)
                                                         : read_plain_picks(text, path),
                              choice);
    }
    const py::capsule base = owner_of(picks);
    // The address is taken after the vector has been filled, since the assignments above may
    // replace its storage. From here on the vector must stay unchanged, as the arrays point into
    // it.
    const survey_pick* first = picks->empty() ? nullptr : picks->data();
    out["x_km"] = member_view(*picks, first ? &first->x_km : nullptr, base);
    out["t_s"] = member_view(*picks, first ? &first->t_s : nullptr, base);
    out["uncertainty_s"] = member_view(*picks, first ? &first->uncertainty_s : nullptr, base);
    out["code"] = py::array_t<int>({py::ssize_t(picks->size())}, {py::ssize_t(sizeof(survey_pick))},
                                   first ? &first->code : nullptr, base);
    return out;
}

// Joins separate columns into picks. With forcecast, lists and arrays of other number types are
// converted on the way in, so a code of 1.7 arrives as 1.
std::vector<survey_pick> survey_picks_of(py::array_t<double, py::array::forcecast> x_km,
                                         py::array_t<double, py::array::forcecast> t_s,
                                         std::optional<py::array_t<double, py::array::forcecast>> uncertainty_s,
                                         std::optional<py::array_t<int, py::array::forcecast>> code) {
    // The number of offsets sets the length for the other columns. Sizes are compared rather than
    // shapes; the one-index at() below then raises an error for an array that is not
    // one-dimensional.
    const py::ssize_t n = x_km.size();
    if (t_s.size() != n || (uncertainty_s && uncertainty_s->size() != n) || (code && code->size() != n)) {
        throw raykite_error("picks: x_km, t_s, uncertainty_s and code must have one value per pick");
    }
    std::vector<survey_pick> picks(static_cast<std::size_t>(n), survey_pick{});
    for (py::ssize_t i = 0; i < n; ++i) {
        // An absent uncertainty column becomes 0.0 and an absent code column 0, for every pick
        // alike; default_pick_uncertainty_s plays no part here.
        picks[std::size_t(i)] = {x_km.at(i), t_s.at(i), uncertainty_s ? uncertainty_s->at(i) : 0.0,
                                 code ? code->at(i) : 0};
    }
    return picks;
}

// Shared by picks_text and write_picks, so the text a caller inspects and the text written to disk
// come from the same code.
std::string picks_text_of(const std::vector<survey_pick>& picks, const std::string& format) {
    if (format == "picks") return picks_file_text(picks);
    if (format == "csv") return picks_csv_text(picks);
    throw raykite_error("--format needs picks or csv, not \"" + format + "\"");
}

py::dict branches(const layer_model& model, double src_depth_m, std::optional<double> max_offset_km,
                  double rec_depth_m) {
    const analysis_model prepared = prepare_analysis_model(model, geometry_of(src_depth_m, rec_depth_m));
    // 100 km is the default range when no largest offset is given; the binding passes None, so the
    // number itself stands only here and in the help text. The vector goes on the heap because the
    // arrays point into the points of its branches.
    auto* all = new std::vector<branch>(complete_branches(prepared, {0.0, max_offset_km.value_or(100.0)}));
    const py::capsule base = owner_of(all);
    py::dict out;
    // The reference is essential: a copy of the branch would own a copy of the points, and the
    // views would point into memory freed at the end of each round. One capsule serves all
    // branches, so a single kept array keeps the points of every branch.
    for (const branch& b : *all) {
        const branch_point* first = b.points.empty() ? nullptr : b.points.data();
        out[py::str(branch_name(b.id))] = py::make_tuple(
            member_view(b.points, first ? &first->p_s_per_km : nullptr, base),
            member_view(b.points, first ? &first->x_km : nullptr, base),
            member_view(b.points, first ? &first->t_s : nullptr, base));
    }
    return out;
}

py::tuple first_arrivals(const layer_model& model, py::array_t<double, py::array::forcecast> offsets_km,
                         double src_depth_m, double rec_depth_m) {
    // Throws when the array is not one-dimensional; after that, elements are read without bounds
    // checks, which is why the loops run over shape(0) exactly.
    const auto x = offsets_km.unchecked<1>();
    // The misfit's first arrivals of picks at these offsets: the times it matches picks to.
    std::vector<table_pick> at(static_cast<std::size_t>(x.shape(0)));
    for (py::ssize_t i = 0; i < x.shape(0); ++i) {
        if (!std::isfinite(x(i))) throw raykite_error("first_arrivals: an offset is not a finite number");
        // A made-up pick for each offset: time 0, uncertainty 1, code 0. The time serves only to
        // complete the pick, since what is read back below is the computed arrival and not the
        // residual.
        at[std::size_t(i)] = {x(i), 0.0, 1.0, 0};
    }
    // The options are set directly instead of through misfit_options_of, so this function needs no
    // project directory and no phase map.
    misfit_options earliest;
    earliest.first_arrivals = true;
    const misfit_result first = misfit_of_model(model, geometry_of(src_depth_m, rec_depth_m), at, earliest);
    py::array_t<double> t(x.shape(0)), p(x.shape(0));
    auto tw = t.mutable_unchecked<1>();
    auto pw = p.mutable_unchecked<1>();
    py::list names;
    for (py::ssize_t i = 0; i < x.shape(0); ++i) {
        // Relies on the result holding one residual per pick in the order given, so that residual
        // i belongs to offset i.
        const pick_residual& r = first.residuals[std::size_t(i)];
        tw(i) = r.branch ? r.computed_s : nan_value;
        pw(i) = r.branch ? r.p_s_per_km : nan_value;
        // Both choices are wrapped as py::object because the conditional operator needs one common
        // type for a text and None.
        names.append(r.branch ? py::object(py::str(branch_name(*r.branch))) : py::object(py::none()));
    }
    return py::make_tuple(t, p, names);
}

py::object misfit(const layer_model& model, const std::string& picks_path, const phase_argument& phase,
                  bool first_arrivals_mode, double src_depth_m, double rec_depth_m,
                  double default_uncertainty_s, const std::string& project_dir) {
    // The path is used as given and not looked up in project_dir, which goes only to the choice of
    // phases below.
    const pick_table table = read_pick_table(picks_path, default_uncertainty_s);
    const misfit_result result = misfit_of_model(model, geometry_of(src_depth_m, rec_depth_m), table.picks,
                                                 misfit_options_of(phase, first_arrivals_mode, project_dir));
    return python_of(misfit_json(result).dump());
}

fit_request fit_request_of(const std::variant<std::string, std::vector<int>>& layers,
                           const std::string& params) {
    fit_request request;
    // A text is parsed by set_fit_layers, while a list of numbers is taken over as it stands,
    // without a check at this point.
    if (const auto* text = std::get_if<std::string>(&layers)) {
        set_fit_layers(*text, request);
    } else {
        request.layers = std::get<std::vector<int>>(layers);
    }
    set_fit_params(params, request);
    return request;
}

py::tuple fit(const layer_model& model, const std::string& picks_path,
              const std::variant<std::string, std::vector<int>>& layers, const std::string& params,
              const phase_argument& phase, bool first_arrivals_mode, double src_depth_m,
              double rec_depth_m, double default_uncertainty_s, const std::string& project_dir) {
    const pick_table table = read_pick_table(picks_path, default_uncertainty_s);
    const fit_request request = fit_request_of(layers, params);
    const misfit_options options = misfit_options_of(phase, first_arrivals_mode, project_dir);
    // Declared outside the block so that it is still there once the lock has been taken back and
    // Python objects can be made from it.
    fit_report report;
    {
        // Lets other Python threads run during the fit. Table, options and request were turned
        // into plain C++ values beforehand, and no Python object may be touched inside this block.
        // Its destructor takes the lock back on an exception too, before the error reaches Python.
        py::gil_scoped_release released;
        report = fit_layers(model, geometry_of(src_depth_m, rec_depth_m), table.picks, options, request);
    }
    // The fitted model goes back as a new Model; the one passed in is const here and keeps its
    // values.
    return py::make_tuple(report.model, python_of(fit_report_json(report).dump()));
}

py::object ensemble(const layer_model& model, const std::string& picks_path, std::size_t n,
                    int chains, std::uint64_t seed,
                    std::optional<std::variant<std::string, std::vector<int>>> layers,
                    const std::string& params, const std::vector<std::string>& constraints,
                    double speed_halfwidth_kmps, double thickness_fraction, double burn_in_fraction,
                    int threads, const phase_argument& phase, bool first_arrivals_mode,
                    double src_depth_m, double rec_depth_m, double default_uncertainty_s,
                    std::optional<py::function> progress, bool density, int temperatures,
                    double max_temperature, const std::string& project_dir) {
    // The inputs are read and turned into C++ values first, so that bad files, layers, constraints
    // or phases raise their errors before the sampling starts.
    const pick_table table = read_pick_table(picks_path, default_uncertainty_s);
    ensemble_request request;
    if (layers) {
        request.parameters = fit_request_of(*layers, params);
    } else {
        // Without a choice of layers every layer is sampled: nl = 3 gives 1, 2, 3. The numbers
        // start at 1, as in the model's own arrays.
        for (int i = 1; i <= model.nl; ++i) request.parameters.layers.push_back(i);
        set_fit_params(params, request.parameters);
    }
    for (const std::string& text : constraints) add_fit_constraint(text, request.parameters);
    request.speed_halfwidth_kmps = speed_halfwidth_kmps;
    request.thickness_fraction = thickness_fraction;
    request.burn_in_fraction = burn_in_fraction;
    request.evaluations = n;
    request.chains = chains;
    request.seed = seed;
    request.threads = threads;
    request.temperatures = temperatures;
    request.max_temperature = max_temperature;
    const misfit_options options = misfit_options_of(phase, first_arrivals_mode, project_dir);

    // Ctrl-C reaches Python's handler, which only marks the signal: the progress calls look
    // for it (with the interpreter held) and stop the chains, keeping what they sampled.
    std::atomic<bool> stop{false};
    // A plain bool is enough: it is written only with the interpreter lock held, and read after
    // run_ensemble has returned.
    bool interrupted = false;
    ensemble_controls controls;
    controls.stop = &stop;
    // Also sets how soon Ctrl-C can be noticed, as signals are looked for only in the progress
    // calls.
    controls.progress_interval_s = 0.2;
    controls.progress = [&](const ensemble_progress& p) {
        // run_ensemble is called with the lock released, so each progress call must take it before
        // touching Python.
        py::gil_scoped_acquire held;
        // Python handles signals only on its main thread; on another thread this call returns 0
        // and the sampling goes on.
        if (PyErr_CheckSignals() != 0) {
            if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
                // The error must be cleared, because the function goes on to return a normal
                // result and Python rejects a result that comes with an error still set. The
                // caller learns of the interruption from the "interrupted" entry instead.
                PyErr_Clear();
                interrupted = true;
                stop.store(true);
            } else {
                // A signal handler of the caller's may raise something other than
                // KeyboardInterrupt; that is thrown on as it is and not turned into an early stop.
                throw py::error_already_set();
            }
        }
        // The caller's function is called after the signal check, and also in the very call that
        // noticed Ctrl-C.
        if (progress) (*progress)(p.evaluated, p.planned, p.acceptance, p.max_rhat);
    };
    ensemble_result result;
    {
        py::gil_scoped_release released;
        result = run_ensemble(model, geometry_of(src_depth_m, rec_depth_m), table.picks, options,
                              request, controls);
    }
    // The report becomes a dict so that the arrays can be added to it; a key set below would
    // replace an entry of the same name in the report.
    py::dict out = python_of(ensemble_json(result).dump());
    out["interrupted"] = interrupted;
    const std::size_t d = result.parameters.size();
    // The sample array is rectangular, so the same number of samples is taken from each chain,
    // counted from its first.
    const std::size_t kept = result.common_kept;
    py::array_t<double> samples({py::ssize_t(result.chains.size()), py::ssize_t(kept), py::ssize_t(d)});
    py::array_t<double> chi2({py::ssize_t(result.chains.size()), py::ssize_t(kept)});
    auto sw = samples.mutable_unchecked<3>();
    auto cw = chi2.mutable_unchecked<2>();
    for (std::size_t c = 0; c < result.chains.size(); ++c) {
        for (std::size_t i = 0; i < kept; ++i) {
            // A chain stores its samples one after another with the parameter index fastest: with
            // d = 3, parameter 1 of sample 2 is values[7], both counted from 0.
            for (std::size_t k = 0; k < d; ++k) sw(c, i, k) = result.chains[c].values[i * d + k];
            cw(c, i) = result.chains[c].chi2[i];
        }
    }
    out["samples"] = samples;
    out["chi2"] = chi2;
    py::list labels;
    // The labels follow the order of result.parameters, whose size is also the length of the last
    // axis of samples.
    for (const ensemble_parameter& p : result.parameters) labels.append(parameter_label(p));
    out["labels"] = labels;
    if (density) {
        const velocity_depth_density vd = velocity_depth_density_of(result);
        // Depth is the first axis and speed the second. The copy below is flat, so vd.share must
        // run with the speed index fastest to fit numpy's row order.
        py::array_t<double> share({vd.depth_cells, vd.speed_cells});
        std::copy(vd.share.begin(), vd.share.end(), share.mutable_data());
        out["density"] = py::dict(py::arg("share") = share, py::arg("max_depth_km") = vd.max_depth_km,
                                  py::arg("min_speed_kmps") = vd.min_speed_kmps,
                                  py::arg("max_speed_kmps") = vd.max_speed_kmps,
                                  py::arg("models") = vd.models);
    }
    return out;
}

#ifdef RAYKITE_WITH_SEGY
py::dict read_gather(const std::string& path, bool seismic_unix, std::optional<std::string> shots_geo,
                     std::optional<std::string> receivers_geo, std::optional<int> shot_point,
                     double time_shift_s) {
    // Station files are read only when given; otherwise that part of the placing stays as
    // constructed. The placing must be complete before the gather is opened, as the constructor
    // takes it.
    seg2_placing placing;
    if (shots_geo) placing.shots = read_station_table(*shots_geo);
    if (receivers_geo) placing.receivers = read_station_table(*receivers_geo);
    placing.corrections.shot_point = shot_point;
    placing.corrections.time_shift_s = time_shift_s;
    const gather_file file(path, seismic_unix, placing);
    const gather_layout& layout = file.layout();
    py::array_t<float> traces({py::ssize_t(layout.traces.size()), py::ssize_t(layout.samples)});
    py::array_t<double> offsets(py::ssize_t(layout.traces.size())), delays(py::ssize_t(layout.traces.size()));
    std::vector<float> samples;
    for (std::size_t k = 0; k < layout.traces.size(); ++k) {
        // Row k follows the order of the layout, while the file is asked for the trace by its own
        // index. The buffer is reused from trace to trace.
        file.read_samples(layout.traces[k].index, samples);
        // Each trace must give exactly layout.samples values: the new array starts uninitialised,
        // so a shorter trace would leave the end of its row undefined, and a longer one would run
        // into the next row.
        std::copy(samples.begin(), samples.end(), traces.mutable_data(py::ssize_t(k), 0));
        offsets.mutable_at(py::ssize_t(k)) = layout.traces[k].offset_m;
        delays.mutable_at(py::ssize_t(k)) = layout.traces[k].delay_s;
    }
    py::dict out;
    out["traces"] = traces;
    out["offset_m"] = offsets;
    out["delay_s"] = delays;
    // The layout counts the interval in microseconds: 250 becomes 0.00025 s.
    out["interval_s"] = layout.interval_us * 1e-6;
    out["format"] = layout.format;
    out["seg2"] = layout.seg2;
    // Station numbers are returned for SEG-2 gathers only; for the other formats the two keys are
    // absent, and the seg2 entry tells which case holds.
    if (layout.seg2) {
        py::array_t<int> shots(py::ssize_t(layout.traces.size())), receivers(py::ssize_t(layout.traces.size()));
        for (std::size_t k = 0; k < layout.traces.size(); ++k) {
            shots.mutable_at(py::ssize_t(k)) = layout.traces[k].shot_station;
            receivers.mutable_at(py::ssize_t(k)) = layout.traces[k].receiver_station;
        }
        out["shot_station"] = shots;
        out["receiver_station"] = receivers;
    }
    return out;
}
#endif

}  // namespace
}  // namespace raykite

PYBIND11_MODULE(_raykite, m) {
    using namespace raykite;
    m.doc() = "raykite: travel-time branches, misfit, fit and ensembles of 1-D layered models";
    // Its message as the tools print it: an input's bytes escaped once, NUL included.
    static py::exception<raykite_error> error_type(m, "Error", PyExc_RuntimeError);
    // The translator is a lambda without captures, so it can reach error_type only because that is
    // static. It deals with raykite_error alone: another exception leaves it, and pybind11 goes on
    // to the translators registered earlier.
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const raykite_error& error) {
            error_type(terminal_safe(error.message()).c_str());
        }
    });

    // The properties take the Python object itself, which layer_view needs as the base of its
    // arrays. nl is read-only, since it sets the length of the views. copy returns by value, which
    // gives Python a separate Model to keep before the first one is changed through its views.
    py::class_<layer_model>(m, "Model", "raykite's layered model: nl layers, arrays of layer values "
                                        "(views: writing into them changes the model)")
        .def(py::init(&model_of_arrays), py::arg("vt"), py::arg("vb"), py::arg("dz"),
             py::arg("vst") = py::none(), py::arg("vsb") = py::none(), py::arg("rhot") = py::none(),
             py::arg("rhob") = py::none())
        .def_readonly("nl", &layer_model::nl)
        .def_property_readonly("vt", [](py::object self) { return layer_view(self, &layer_model::vt); })
        .def_property_readonly("vb", [](py::object self) { return layer_view(self, &layer_model::vb); })
        .def_property_readonly("dz", [](py::object self) { return layer_view(self, &layer_model::dz); })
        .def_property_readonly("vst", [](py::object self) { return layer_view(self, &layer_model::vst); })
        .def_property_readonly("vsb", [](py::object self) { return layer_view(self, &layer_model::vsb); })
        .def_property_readonly("rhot", [](py::object self) { return layer_view(self, &layer_model::rhot); })
        .def_property_readonly("rhob", [](py::object self) { return layer_view(self, &layer_model::rhob); })
        .def("copy", [](const layer_model& model) { return model; })
        .def("__repr__", [](const layer_model& model) {
            return "<raykite.Model of " + std::to_string(model.nl) + " layers>";
        });

    m.def("read_model", &read_model, py::arg("path"), py::arg("format") = py::none(),
          "The model at path: binary, or .nd, .csv, .txt/.table by its name or `format`.");
    m.def("write_model", &write_model, py::arg("model"), py::arg("path"), py::arg("format") = py::none(),
          py::arg("force") = false,
          "Writes the model whole (binary, nd, csv or table); an existing file only with force.");
    // The format is required here, as there is no path to take it from, and so the optional is
    // known to hold a value.
    m.def("model_text", [](const layer_model& model, const std::string& format) {
        return model_text(model, *format_named(format), "text");
    }, py::arg("model"), py::arg("format"));
    m.def("read_picks", &read_picks, py::arg("path"),
          py::arg("default_uncertainty_s") = default_pick_uncertainty_s,
          "The pick table: arrays x_km, t_s, uncertainty_s, code (views of the table).");
    // Not the C++ read_pick_table, which serves read_picks, misfit and fit: this name is bound to
    // read_pick_table_of, which reads a whole survey and chooses from it.
    m.def("read_pick_table", &read_pick_table_of, py::arg("path"), py::arg("layout") = py::none(),
          py::arg("shot") = py::none(), py::arg("shot_x_km") = py::none(), py::arg("side") = "both",
          py::arg("codes") = std::vector<int>{}, py::arg("static_s") = 0.0,
          "One shot of a survey's pick table (shots, plain or csv layout) as raykite-picks chooses "
          "it: arrays x_km (offsets), t_s, uncertainty_s, code; for the shots layout also shot, "
          "xshot_km, other_side.");
    m.def("picks_text", [](py::array_t<double, py::array::forcecast> x_km, py::array_t<double, py::array::forcecast> t_s,
                           std::optional<py::array_t<double, py::array::forcecast>> uncertainty_s,
                           std::optional<py::array_t<int, py::array::forcecast>> code, const std::string& format) {
        return picks_text_of(survey_picks_of(x_km, t_s, uncertainty_s, code), format);
    }, py::arg("x_km"), py::arg("t_s"), py::arg("uncertainty_s") = py::none(), py::arg("code") = py::none(),
          py::arg("format") = "picks", "The picks file (or CSV) raykite-picks writes for these picks.");
    m.def("write_picks", [](const std::string& path, py::array_t<double, py::array::forcecast> x_km,
                            py::array_t<double, py::array::forcecast> t_s,
                            std::optional<py::array_t<double, py::array::forcecast>> uncertainty_s,
                            std::optional<py::array_t<int, py::array::forcecast>> code, const std::string& format,
                            bool force) {
        // Lengths and format are checked while the text is made, before the file functions are
        // called, so a mistake in them leaves an existing file untouched.
        const std::string text = picks_text_of(survey_picks_of(x_km, t_s, uncertainty_s, code), format);
        if (force) {
            replace_file(path, text);
        } else {
            create_new_file(path, text);
        }
    }, py::arg("path"), py::arg("x_km"), py::arg("t_s"), py::arg("uncertainty_s") = py::none(),
          py::arg("code") = py::none(), py::arg("format") = "picks", py::arg("force") = false,
          "Writes the picks file whole; an existing file only with force.");
    // Names are matched to the C++ parameters by position, and here max_offset_km stands between
    // the two depths, unlike in the other functions. A swapped pair would still compile and would
    // feed the wrong parameter.
    m.def("branches", &branches, py::arg("model"), py::arg("src_depth_m") = 0.0,
          py::arg("max_offset_km") = py::none(), py::arg("rec_depth_m") = 0.0,
          "Every branch as name -> (p, x, t) arrays, over offsets 0 to max_offset_km (100).");
    m.def("first_arrivals", &first_arrivals, py::arg("model"), py::arg("offsets_km"),
          py::arg("src_depth_m") = 0.0, py::arg("rec_depth_m") = 0.0,
          "(t, p, branch names) of the earliest arrival at each offset; NaN and None where none.");
    // phase = None reaches the monostate alternative, so the project's phase map applies unless
    // first_arrivals is set.
    m.def("misfit", &misfit, py::arg("model"), py::arg("picks_path"), py::arg("phase") = py::none(),
          py::arg("first_arrivals") = false, py::arg("src_depth_m") = 0.0, py::arg("rec_depth_m") = 0.0,
          py::arg("default_uncertainty_s") = default_pick_uncertainty_s, py::arg("project_dir") = ".",
          "The misfit as raykite-curves --picks --json reports it (run in project_dir).");
    m.def("fit", &fit, py::arg("model"), py::arg("picks_path"), py::arg("layers"),
          py::arg("params") = "vt,vb,dz", py::arg("phase") = py::none(), py::arg("first_arrivals") = false,
          py::arg("src_depth_m") = 0.0, py::arg("rec_depth_m") = 0.0,
          py::arg("default_uncertainty_s") = default_pick_uncertainty_s, py::arg("project_dir") = ".",
          "(fitted model, report as raykite-curves --fit --json gives it).");
    // These defaults are the only ones: the C++ function declares none, so a new parameter needs
    // its entry here at the same position.
    m.def("ensemble", &ensemble, py::arg("model"), py::arg("picks_path"), py::arg("n"),
          py::arg("chains") = 4, py::arg("seed") = 1, py::arg("layers") = py::none(),
          py::arg("params") = "vt,vb,dz", py::arg("constraints") = std::vector<std::string>{},
          py::arg("speed_halfwidth_kmps") = 1.0, py::arg("thickness_fraction") = 0.5,
          py::arg("burn_in_fraction") = 0.5, py::arg("threads") = 0, py::arg("phase") = py::none(),
          py::arg("first_arrivals") = false, py::arg("src_depth_m") = 0.0, py::arg("rec_depth_m") = 0.0,
          py::arg("default_uncertainty_s") = default_pick_uncertainty_s, py::arg("progress") = py::none(),
          py::arg("density") = true, py::arg("temperatures") = 1, py::arg("max_temperature") = 100.0,
          py::arg("project_dir") = ".",
          "The report of raykite-curves --ensemble --json, with samples (chains, kept, parameters), "
          "chi2, labels and the velocity-depth density.");
#ifdef RAYKITE_WITH_SEGY
    // Present only in builds with RAYKITE_WITH_SEGY; in others the module has no such attribute.
    m.def("read_gather", &read_gather, py::arg("path"), py::arg("seismic_unix") = false,
          py::arg("shots_geo") = py::none(), py::arg("receivers_geo") = py::none(),
          py::arg("shot_point") = py::none(), py::arg("time_shift_s") = 0.0,
          "A SEG-Y, Seismic Unix or SEG-2 gather (SEG-2 told by its content, placed by the station "
          "files): traces (n, samples) float32, offset_m, delay_s, interval_s, as raykite-segy "
          "reads it.");
#endif
}
