/*
 * Turns a text table of nodes into a layer model and a layer model back into such a table. The
 * reader remembers the last node and makes one layer from it and the next deeper node; a node at
 * the same depth makes no layer but replaces the remembered one, so the next layer starts from its
 * values. The writer tests a depth text by reading it back and subtracting the depth written
 * before it, the same arithmetic the reader does, so the thickness floats survive the round trip.
 */
#include "interchange/nd_model.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "interchange/text_input.h"

namespace raykite {
namespace {

constexpr std::array<std::string_view, 6> discontinuity_names = {
    "mantle", "outer-core", "inner-core", "moho", "cmb", "icb"};

struct node {
    double depth_km = 0.0;
    float vp_kmps = 0.0f;
    float vs_kmps = 0.0f;
    float rho_gcc = 0.0f;
};

bool is_name(std::string_view word) {
    for (const std::string_view name : discontinuity_names) {
        if (word == name) return true;
    }
    return false;
}

// Returns an empty string for a good node. The depth needs its own test because the layer rule
// below is given a thickness of 0 and never sees the depth.
std::string node_fault(const node& at) {
    if (!std::isfinite(at.depth_km)) return "depth is not a finite number";
    // The node's values as a layer of no thickness, so that one rule judges every form.
    std::string fault =
        layer_fault(at.vp_kmps, at.vp_kmps, 0.0f, at.vs_kmps, at.vs_kmps, at.rho_gcc, at.rho_gcc);
    // A node has no top or base, so the 11 characters of " at the top" are cut out of the layer
    // rule's message.
    const std::size_t top = fault.find(" at the top");
    if (top != std::string::npos) fault.erase(top, 11);
    return fault;
}

// Needs at least four fields, which read_nd_model makes sure of by letting only 4 or 6 through.
node read_node(const std::vector<std::string_view>& fields, const std::string& source,
               std::size_t line) {
    node at;
    bool numbers = parse_double(fields[0], at.depth_km) && parse_float(fields[1], at.vp_kmps) &&
                   parse_float(fields[2], at.vs_kmps) && parse_float(fields[3], at.rho_gcc);
    double q = 0.0;
    // The fifth and sixth values are thrown away, yet they must still parse as numbers or the line
    // is refused.
    for (std::size_t k = 4; k < fields.size(); ++k) numbers = numbers && parse_double(fields[k], q);
    if (!numbers) {
        float value = 0.0f;
        // This second pass only picks the better message: it starts at 1 because the depth is a
        // double, while the other three must fit a float.
        for (std::size_t k = 1; k < 4; ++k) {
            if (!parse_float(fields[k], value)) refuse_line(source, line, not_a_float(fields[k]));
        }
        refuse_line(source, line, "a node needs numbers: depth, P, S, density");
    }
    const std::string fault = node_fault(at);
    if (!fault.empty()) refuse_line(source, line, fault);
    return at;
}

// Stricter than ==: 0.0 and -0.0 differ here, so a sign of zero is not lost when two nodes are
// merged into one.
bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The shortest depth text after `above_km` (as read back) whose difference from it reads
// back as `dz_km`.
std::string depth_text(double above_km, float dz_km, const std::string& target, int layer) {
    // The sum is only the starting point, and the loop looks for its shortest usable rounding.
    // With above_km 0 and dz_km 0.1f the sum is 0.10000000149...; no decimals give "0", which is
    // not deeper, and one decimal gives "0.1", whose float is 0.1f again, so "0.1" is returned.
    const double wanted = above_km + static_cast<double>(dz_km);
    for (int decimals = 0; decimals <= 40; ++decimals) {
        char text[96];
        std::snprintf(text, sizeof text, "%.*f", decimals, wanted);
        double read = 0.0;
        // A depth rounded to the node above or past it would read back as a discontinuity or be
        // refused, so more decimals are tried.
        if (!parse_double(text, read) || read <= above_km) continue;
        if (same_bits(static_cast<float>(read - above_km), dz_km)) return text;
    }
    throw raykite_error(target + ": layer " + std::to_string(layer) +
                        ": no depth text gives back its thickness " + free_real(dz_km));
}

}  // namespace

model_reading read_nd_model(std::string_view text, const std::string& source) {
    model_reading reading;
    layer_model& model = reading.model;
    // Empty until the surface node has been read; from then on it holds the upper end of the layer
    // to come.
    std::optional<node> above;
    bool discontinuity_above = false;  // the node above repeats the depth of the one before
    std::size_t name_line = 0;         // the line of a name still waiting for its lower node
    std::size_t line = 0;
    for (std::string_view content : text_lines(text)) {
        ++line;
        content = content.substr(0, content.find('#'));
        const std::vector<std::string_view> fields = line_fields(content);
        if (fields.empty()) continue;
        double ignored = 0.0;
        // A lone number is not taken for a name; it falls through to the count of values below and
        // is refused there as "holds 1 values".
        if (fields.size() == 1 && !parse_double(fields[0], ignored)) {
            if (!is_name(fields[0])) {
                refuse_line(source, line,
                            quoted(fields[0]) +
                                " is neither a node nor a discontinuity name (mantle, "
                                "outer-core, inner-core, moho, cmb, icb)");
            }
            if (!above) refuse_line(source, line, "a discontinuity name before the first node");
            if (name_line != 0) refuse_line(source, line, "a second name for one discontinuity");
            name_line = line;
            continue;
        }
        if (fields.size() != 4 && fields.size() != 6) {
            refuse_line(source, line,
                        "holds " + std::to_string(fields.size()) +
                            " values; a node has 4 (depth, P, S, density) or 6 (and Qp, Qs)");
        }
        // The notes are still empty only at the first six-value line, so the note appears once
        // however many such lines follow.
        if (fields.size() == 6 && reading.notes.empty()) {
            reading.notes.push_back(source +
                                    ": the Qp and Qs columns are dropped (raykite's "
                                    "model holds no attenuation)");
        }
        const node at = read_node(fields, source, line);
        if (!above) {
            if (at.depth_km != 0.0) {
                refuse_line(source, line,
                            "the first node lies at " + std::string(fields[0]) +
                                " km; raykite's model begins at the surface, 0 km");
            }
            above = at;
            continue;
        }
        if (at.depth_km < above->depth_km) {
            refuse_line(source, line,
                        "depth " + std::string(fields[0]) + " km lies above the node before it");
        }
        // The depths are compared as exact doubles, so "35" and "35.0" repeat each other while 35
        // and 35.0001 make a thin layer.
        const bool repeated = at.depth_km == above->depth_km;
        if (name_line != 0 && !repeated) {
            refuse_line(source, name_line,
                        "a discontinuity name must stand between two nodes at one depth");
        }
        // Past the check above, a waiting name has met its lower node, so the next name starts
        // afresh.
        name_line = 0;
        if (repeated) {
            // No layer exists yet while the only depth seen is the surface, so nl == 0 here means
            // that depth 0 came twice.
            if (discontinuity_above || model.nl == 0) {
                refuse_line(source, line,
                            model.nl == 0
                                ? "the surface depth is repeated"
                                : "a third node at depth " + std::string(fields[0]) + " km");
            }
            discontinuity_above = true;
            // Nodes at 0, 35, 35 and 100 km give two layers: 0 to 35 ends with the first 35 km
            // node, and 35 to 100 begins with the second, stored here.
            above = at;
            continue;
        }
        const int i = begin_layer(model, source, line);
        model.vt[i] = above->vp_kmps;
        model.vb[i] = at.vp_kmps;
        // The subtraction is done in double and rounded once; depth_text repeats exactly this
        // step.
        model.dz[i] = static_cast<float>(at.depth_km - above->depth_km);
        model.vst[i] = above->vs_kmps;
        model.vsb[i] = at.vs_kmps;
        model.rhot[i] = above->rho_gcc;
        model.rhob[i] = at.rho_gcc;
        // Two finite depths can still lie further apart than a float thickness holds.
        check_layer(model, i, source, line);
        discontinuity_above = false;
        above = at;
    }
    if (name_line != 0) refuse_line(source, name_line, "a discontinuity name after the last node");
    end_read_model(model, source, "layer (it needs nodes at two depths at least)");
    return reading;
}

std::string nd_model_text(const layer_model& model, const std::string& target) {
    std::string text = "# raykite model: depth (km), P (km/s), S (km/s), density (g/cc)\n";
    const auto put = [&text](const std::string& depth, float vp, float vs, float rho) {
        text += depth + ' ' + free_real(vp) + ' ' + free_real(vs) + ' ' + free_real(rho) + '\n';
    };
    put("0", model.vt[1], model.vst[1], model.rhot[1]);
    double above_km = 0.0;
    for (int i = 1; i <= model.nl; ++i) {
        // Its base would be written at the depth of its top, which reads back as a discontinuity
        // instead of a layer.
        if (model.dz[i] == 0.0f) {
            throw raykite_error(target + ": layer " + std::to_string(i) +
                                " has no thickness, which a .nd file cannot carry");
        }
        const std::string depth = depth_text(above_km, model.dz[i], target, i);
        // Going on from the depth as written, not from a sum of thicknesses, keeps rounding from
        // piling up and gives the next layer the upper depth its reader will have.
        parse_double(depth, above_km);
        put(depth, model.vb[i], model.vsb[i], model.rhob[i]);
        // The last layer has no layer below to compare with, so the loop ends before touching
        // index i + 1.
        if (i == model.nl) break;
        const bool continuous = same_bits(model.vb[i], model.vt[i + 1]) &&
                                same_bits(model.vsb[i], model.vst[i + 1]) &&
                                same_bits(model.rhob[i], model.rhot[i + 1]);
        // The second node at this depth carries the top values of the next layer.
        if (!continuous) put(depth, model.vt[i + 1], model.vst[i + 1], model.rhot[i + 1]);
    }
    return text;
}

}  // namespace raykite
