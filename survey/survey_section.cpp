/*
 * Answers velocity and depth queries between the gathers of a survey and writes the answers as CSV
 * text. A query first finds the columns on either side of x and a weight between them; models with
 * equal layer counts are then blended layer by layer, otherwise the nearer one is used whole. NaN
 * stands for an unknown value from the lookups through to the text. The columns must come in
 * rising x, since the search for neighbours walks them in that order.
 */
#include "survey/survey_section.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/raykite_error.h"

namespace raykite {
namespace {

constexpr double unknown = std::numeric_limits<double>::quiet_NaN();

// The depth of the base of each layer of a model, from the datum.
std::vector<double> bases_of(const layer_model& m) {
    // The model counts its layers from 1 but this list starts at 0, so the base of layer k is
    // element k - 1.
    std::vector<double> bases;
    double z = 0.0;
    for (int i = 1; i <= m.nl; ++i) {
        z += m.dz[i];
        bases.push_back(z);
    }
    return bases;
}

// The column's own velocity at z.
double column_velocity(const layer_model& m, double z_km) {
    double top = 0.0;
    for (int i = 1; i <= m.nl; ++i) {
        const double base = top + m.dz[i];
        // A depth on an interface belongs to the layer below it; only the last base counts to its
        // own layer. With layers of 1 and 2 km, z = 1 reads the top of layer 2, z = 3 its bottom,
        // and z = 3.1 falls through to unknown, as does a negative z.
        if (z_km >= top && (z_km < base || (z_km == base && i == m.nl))) {
            // A layer of no thickness gets here only as the last one, with z on its base; the
            // fraction is then 0 instead of 0/0.
            const double f = m.dz[i] > 0.0f ? (z_km - top) / m.dz[i] : 0.0;
            return m.vt[i] + f * (static_cast<double>(m.vb[i]) - m.vt[i]);
        }
        top = base;
    }
    return unknown;
}

// Between two models of one build: the layer holding z at weight w of the way from a to b,
// and the fraction of its thickness there.
double blended_velocity(const layer_model& a, const layer_model& b, double w, double z_km) {
    double top = 0.0;
    for (int i = 1; i <= a.nl; ++i) {
        // The thickness is blended first, then both models are read at the same fraction of their
        // own layer. With 1 km in a, 3 km in b and w = 0.25 the layer is 1.5 km thick, and z =
        // 0.75 in a first layer reads both halfway down. The loop runs on a's count, so b must
        // have as many layers.
        const double dz = (1.0 - w) * a.dz[i] + w * b.dz[i];
        const double base = top + dz;
        if (z_km >= top && (z_km < base || (z_km == base && i == a.nl))) {
            const double f = dz > 0.0 ? (z_km - top) / dz : 0.0;
            const double va = a.vt[i] + f * (static_cast<double>(a.vb[i]) - a.vt[i]);
            const double vb = b.vt[i] + f * (static_cast<double>(b.vb[i]) - b.vt[i]);
            return (1.0 - w) * va + w * vb;
        }
        top = base;
    }
    return unknown;
}

// Indices of the columns around x. They are equal when one column holds alone: at or beyond either
// end, or exactly at a column.
struct bracket {
    std::size_t left = 0;
    std::size_t right = 0;
    double w = 0.0;  // 0 at left, 1 at right
};

bracket bracket_of(std::span<const section_column> columns, double x_km) {
    if (columns.empty()) throw raykite_error("a section needs at least one gather");
    if (x_km <= columns.front().x_km) return {0, 0, 0.0};
    const std::size_t last = columns.size() - 1;
    if (x_km >= columns.back().x_km) return {last, last, 0.0};
    // k stops at the last column not beyond x. For columns at 0, 10 and 20 km and x = 12.5 the
    // result is left 1, right 2 and w = 0.25.
    std::size_t k = 0;
    while (k + 1 < columns.size() && columns[k + 1].x_km <= x_km) ++k;
    if (columns[k].x_km == x_km || k == last) return {k, k, 0.0};
    const double span = columns[k + 1].x_km - columns[k].x_km;
    return {k, k + 1, span > 0.0 ? (x_km - columns[k].x_km) / span : 0.0};
}

std::string number_text(double value) {
    // The C library may print "nan" or "-nan"; one fixed spelling keeps the CSV the same
    // everywhere.
    if (std::isnan(value)) return "NaN";
    char text[32];
    std::snprintf(text, sizeof text, "%.8g", value);
    return text;
}

}  // namespace

double section_velocity(std::span<const section_column> columns, double x_km, double z_km) {
    const bracket b = bracket_of(columns, x_km);
    const layer_model& left = columns[b.left].model;
    const layer_model& right = columns[b.right].model;
    if (b.left == b.right || b.w == 0.0) return column_velocity(left, z_km);
    if (left.nl == right.nl) return blended_velocity(left, right, b.w, z_km);
    // Layers of unequal counts cannot be paired, so the section jumps from one model to the other
    // midway; at w = 0.5 the right one holds.
    return column_velocity(b.w < 0.5 ? left : right, z_km);
}

double interface_depth(std::span<const section_column> columns, int layer, double x_km) {
    const bracket b = bracket_of(columns, x_km);
    const layer_model& left = columns[b.left].model;
    const layer_model& right = columns[b.right].model;
    // The layer number is tested against each model by itself. Where both counts are equal, both
    // depths are known or both are NaN, and NaN survives the blend.
    const auto depth = [layer](const layer_model& m) {
        return layer >= 1 && layer <= m.nl ? bases_of(m)[layer - 1] : unknown;
    };
    if (b.left == b.right || b.w == 0.0) return depth(left);
    if (left.nl == right.nl) return (1.0 - b.w) * depth(left) + b.w * depth(right);
    return depth(b.w < 0.5 ? left : right);
}

std::string section_grid_csv(std::span<const section_column> columns, const grid_axes& axes) {
    // The steps are tested as "not above 0" so that a NaN step is refused too.
    if (axes.x_count < 1 || axes.z_count < 1 || !(axes.x_step_km > 0.0) ||
        !(axes.z_step_km > 0.0)) {
        throw raykite_error("the grid needs at least one node each way and steps above 0");
    }
    // Multiplied as doubles, because the product of two large int counts could overflow before it
    // is compared with the limit.
    if (static_cast<double>(axes.x_count) * axes.z_count > 1e7) {
        throw raykite_error("a grid of " + std::to_string(axes.x_count) + " by " +
                            std::to_string(axes.z_count) + " nodes is more than 10^7; take "
                            "larger steps");
    }
    std::string text = "# velocity section v(x, z): x along the line (km), z below the datum "
                       "(km, down), v (km/s); NaN below the models\n";
    text += "# grid: " + std::to_string(axes.x_count) + " x from " + number_text(axes.x_min_km) +
            " step " + number_text(axes.x_step_km) + ", " + std::to_string(axes.z_count) +
            " z from " + number_text(axes.z_min_km) + " step " + number_text(axes.z_step_km) +
            "\n";
    text += "x_km,z_km,v_kmps\n";
    for (int i = 0; i < axes.x_count; ++i) {
        // Worked out from the index, not by adding up steps, so rounding errors do not grow along
        // the axis.
        const double x = axes.x_min_km + i * axes.x_step_km;
        for (int j = 0; j < axes.z_count; ++j) {
            const double z = axes.z_min_km + j * axes.z_step_km;
            text += number_text(x) + ',' + number_text(z) + ',' +
                    number_text(section_velocity(columns, x, z)) + '\n';
        }
    }
    return text;
}

std::string interfaces_csv(std::span<const section_column> columns) {
    std::string text = "# layer interfaces: the base of each layer under each gather, z below the "
                       "datum (km, down)\ninterface,gather,x_km,z_km\n";
    int most = 0;
    for (const section_column& c : columns) most = std::max(most, c.model.nl);
    // Layers are the outer loop, which keeps the points of one interface together in the text.
    // Gathers with fewer layers are passed over, so a deep interface can have gaps.
    for (int layer = 1; layer <= most; ++layer) {
        for (const section_column& c : columns) {
            if (layer > c.model.nl) continue;
            text += std::to_string(layer) + ',' + c.name + ',' + number_text(c.x_km) + ',' +
                    number_text(bases_of(c.model)[layer - 1]) + '\n';
        }
    }
    return text;
}

grid_axes default_axes(std::span<const section_column> columns, int nodes_x, int nodes_z) {
    if (columns.empty()) throw raykite_error("a section needs at least one gather");
    grid_axes axes;
    const double x0 = columns.front().x_km, x1 = columns.back().x_km;
    double deepest = 0.0;
    for (const section_column& c : columns) {
        // A model without layers has no last base to read.
        if (c.model.nl > 0) deepest = std::max(deepest, bases_of(c.model).back());
    }
    axes.x_min_km = x0;
    // At least two nodes, as the step divides by the count less one. Where the positions do not
    // spread there is one x node, and its step of 1 km is there to satisfy section_grid_csv.
    axes.x_count = x1 > x0 ? std::max(nodes_x, 2) : 1;
    axes.x_step_km = x1 > x0 ? (x1 - x0) / (axes.x_count - 1) : 1.0;
    axes.z_count = std::max(nodes_z, 2);
    // The last node falls on the deepest base, to rounding: 5 km with 51 nodes gives steps of 0.1
    // km.
    axes.z_step_km = deepest > 0.0 ? deepest / (axes.z_count - 1) : 1.0;
    return axes;
}

}  // namespace raykite
