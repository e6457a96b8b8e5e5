// Gaussian noise that is the same on every platform: the 32-bit outputs of std::mt19937,
// whose sequence the C++ standard fixes, turned into normal deviates by the sum of twelve
// uniforms less six. The sums are exact in double precision, so no library function can
// change a bit. (std::normal_distribution differs between standard libraries.)
#pragma once

#include <cstdint>
#include <random>

namespace raykite::synth {

class normal_noise {
  public:
    explicit normal_noise(std::uint32_t seed) : engine_(seed) {}
    // A deviate of mean 0 and standard deviation 1, within -6 and 6.
    double next();

  private:
    std::mt19937 engine_;
};

}  // namespace raykite::synth
