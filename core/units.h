// Conversions between the units of the files and those the program works in.
#pragma once

namespace raykite {

// Metres to kilometres, and m/s to km/s, in single precision as the program converts them.
constexpr float m2km = 0.001f;

}  // namespace raykite
