#include "tools/synth/normal_noise.h"

namespace raykite::synth {

double normal_noise::next() {
    double sum = 0.0;
    for (int i = 0; i < 12; ++i) {
        // A uniform deviate strictly between 0 and 1.
        sum += (static_cast<double>(engine_()) + 0.5) / 4294967296.0;
    }
    return sum - 6.0;
}

}  // namespace raykite::synth
