// The vertical two-way P time of a linear-gradient layer, t = ln(vb/vt)*(dz+dz)/(vb-vt), or
// t = (dz+dz)/vt for a constant layer, solved for dz. The operations mirror that definition
// so that the two-way time of the returned dz gives back the interval to within a few float
// roundings (the listings show the typed times again):
//   dz = interval*vt/2                       when vt == vb
//   dz = interval*(vb - vt)/(ln(vb/vt)*2)   otherwise
// Exception: a zero velocity or velocities of opposite sign have no such thickness; dz is
// then 0 and one line on the terminal says so.
#include "model/thi.h"

#include <cmath>

#include "core/terminal.h"

namespace raykite {

void thi(float interval, float vt, float vb, float& dz) {
    const float ratio = vb / vt;
    if (vt == 0.0f || vb == 0.0f || !(ratio > 0.0f) || !std::isfinite(ratio)) {
        say("thi, thickness could not be derived from vt " + free_real(vt) + " and vb " +
            free_real(vb) + ", set to 0");
        dz = 0.0f;
        return;
    }
    if (vt == vb) {
        dz = interval * vt / 2.0f;
        return;
    }
    dz = interval * (vb - vt) / (std::log(ratio) * 2.0f);
}

}  // namespace raykite
