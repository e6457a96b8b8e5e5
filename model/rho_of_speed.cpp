// Density from P velocity by one of three empirical relations, in single precision and in
// the order the relations are written: the difference and its scaling first, the base value
// last. Constants are the nearest floats to the decimals of the published relations.
#include "model/rho_of_speed.h"

#include <cmath>

namespace raykite {

void rho_of_speed(float vp, float& density, int iop) {
    switch (iop) {
        case 1:  // Gardner et al. (1974), Geophysics 39
            density = std::pow(vp, 0.25f) * 1.74f;
            break;
        case 2:  // Christensen and Shaw (1970), basalt samples at 1 kbar
            density = 0.165f * vp + 1.85f;
            break;
        case 3:  // Nafe and Drake (1970): a velocity on a bound belongs to the segment above
            if (vp < 1.7f) {
                density = vp + 0.05f;
            } else if (vp < 2.2f) {
                density = (vp - 1.7f) * 0.5f + 1.75f;
            } else if (vp < 3.2f) {
                density = (vp - 2.2f) * 0.25f + 2.0f;
            } else if (vp < 6.2f) {
                density = (vp - 3.2f) / 6.0f + 2.25f;
            } else if (vp < 7.2f) {
                density = (vp - 6.2f) * 0.25f + 2.75f;
            } else if (vp < 8.6f) {
                density = (vp - 7.2f) / 2.8f + 3.0f;
            } else if (vp >= 8.6f) {
                // Written as a test so that a velocity that is not a number fails every one.
                density = (vp - 8.6f) / 2.6f + 3.5f;
            }
            break;
        default:
            break;
    }
}

}  // namespace raykite
