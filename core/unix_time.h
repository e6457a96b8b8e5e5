// The wall clock as raykite stamps its live state and a front end stamps what it posts.
#pragma once

namespace raykite {

// Now, in seconds since 1970.
double unix_now_s();

}  // namespace raykite
