#include "model/strata_table.h"

#include <cmath>
#include <cstdio>

namespace raykite {

std::string fixed_8_5(float value) {
    if (std::isnan(value)) return "     NaN";
    if (std::isinf(value)) return value > 0.0f ? "Infinity" : "    -Inf";
    // The float widens to double exactly, so the text is the float's own value rounded.
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%8.5f", static_cast<double>(value));
    if (length != 8) return "********";
    return text;
}

void strata_table(std::string_view header, int nl, const layer_array& vt, const layer_array& vb,
                  const layer_array& dz, const layer_array& vst, const layer_array& vsb,
                  const layer_array& rhot, const layer_array& rhob, std::string& table) {
    table.assign(1, '\n');
    table.append(header);
    table.append(2, '\n');
    float a1 = 0.0f;  // km, depth to the bottom of the layer
    float a2 = 0.0f;  // s, vertical two-way P time to the bottom of the layer
    for (int i = 1; i <= nl; ++i) {
        a1 = a1 + dz[i];
        float layer_time;
        if (vt[i] == vb[i]) {
            layer_time = (dz[i] + dz[i]) / vt[i];
        } else {
            layer_time = std::log(vb[i] / vt[i]) * (dz[i] + dz[i]) / (vb[i] - vt[i]);
        }
        a2 = a2 + layer_time;
        char number[16];
        std::snprintf(number, sizeof number, "%4d", i);
        table += number;
        for (const float value : {vt[i], vb[i], dz[i], a1, a2, vst[i], vsb[i], rhot[i], rhob[i]}) {
            table += fixed_8_5(value);
        }
        table += '\n';
    }
    table += '\n';
}

}  // namespace raykite
