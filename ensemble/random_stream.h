// The random numbers of one chain: the 64-bit Mersenne twister (whose sequence the C++
// standard fixes) turned into uniforms and normals by formulas of our own, so that a seed
// gives the same samples with every standard library.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace raykite {

class random_stream {
public:
    // Stream `index` of `seed`: every (seed, index) pair its own sequence.
    random_stream(std::uint64_t seed, std::uint64_t index) {
        std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                               static_cast<std::uint32_t>(index),
                               static_cast<std::uint32_t>(index >> 32), 0x5eedu};
        engine_.seed(sequence);
    }

    // In [0, 1), 53 random bits.
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

    // Standard normal (Box-Muller; the second value of each pair is kept for the next call).
    double normal() {
        if (have_spare_) {
            have_spare_ = false;
            return spare_;
        }
        const double u1 = 1.0 - uniform();  // (0, 1]
        const double u2 = uniform();
        const double radius = std::sqrt(-2.0 * std::log(u1));
        const double angle = 2.0 * std::numbers::pi * u2;
        spare_ = radius * std::sin(angle);
        have_spare_ = true;
        return radius * std::cos(angle);
    }

private:
    std::mt19937_64 engine_;
    double spare_ = 0.0;
    bool have_spare_ = false;
};

}  // namespace raykite
