// The crossing families of one source and receiver begin with the same pieces: the direct
// wave's pieces begin every reflection's, and each reflection's begin the next deeper one's.
// Two of them traced at one ray parameter share the legs of those pieces; shared_legs keeps,
// for each ray parameter traced, the running sums over the pieces of the longest family, so
// that a shallower family at the same ray parameter costs a look-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/ray_family.h"

namespace raykite {

class shared_legs {
  public:
    // `chain`: the pieces of the longest crossing family.
    explicit shared_legs(std::vector<ray_piece> chain);

    // True when `family` crosses the first pieces of the chain and nothing else.
    bool serves(const ray_family& family) const;

    // The ray at p over the first n pieces of the chain: the sums trace() forms, in its
    // order, so the same values.
    ray_point trace(double p, std::size_t n);

  private:
    struct entry {
        std::size_t offset = 0;  // into sums_: x then t after each piece
        std::size_t count = 0;   // pieces summed
    };

    std::size_t slot_of(std::uint64_t key) const;
    void grow();

    std::vector<ray_piece> chain_;
    std::vector<std::uint64_t> keys_;   // the bits of p
    std::vector<std::uint32_t> slots_;  // entry index + 1; 0 for an empty slot
    std::vector<entry> entries_;
    std::vector<double> sums_;
};

}  // namespace raykite
