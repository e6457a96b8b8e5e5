// Thickness (km) of a layer whose vertical two-way P time equals `interval` (s), with top and
// bottom velocities `vt`, `vb` (km/s): interval*vt/2 for a constant layer, otherwise
// interval*(vb - vt)/(2*ln(vb/vt)).
#pragma once

namespace raykite {

void thi(float interval, float vt, float vb, float& dz);

}  // namespace raykite
