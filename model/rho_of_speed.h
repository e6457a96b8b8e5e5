#pragma once

namespace raykite {

// Density (g/cc) from P velocity (km/s) by relation iop: 1 Gardner et al. (1974),
// 2 Christensen and Shaw (1970), 3 a piecewise-linear fit to Nafe and Drake (1970).
// Any other iop leaves `density` as it was.
void rho_of_speed(float vp, float& density, int iop);

}  // namespace raykite
