/*
 * Caches running sums of offset and time per ray parameter, so that families with the same leading
 * pieces share the work. serves() decides whether a family fits the chain; trace() then needs only
 * its piece count, at most the chain's length. A hash table leads from the bits of p to an entry,
 * and the entry to its run in sums_.
 */
#include "analysis/shared_legs.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace raykite {
namespace {

bool same_piece(const ray_piece& a, const ray_piece& b) {
    return a.v_top_kmps == b.v_top_kmps && a.v_base_kmps == b.v_base_kmps && a.h_km == b.h_km &&
           a.passes == b.passes;
}

constexpr std::size_t first_capacity = 4096;  // a power of two

}  // namespace

shared_legs::shared_legs(std::vector<ray_piece> chain)
    : chain_(std::move(chain)), keys_(first_capacity, 0), slots_(first_capacity, 0) {
    // Enough for a few thousand rays of a deep model without growing.
    entries_.reserve(first_capacity / 2);
    // Two doubles per piece for first_capacity / 2 entries.
    sums_.reserve(first_capacity * chain_.size());
}

bool shared_legs::serves(const ray_family& family) const {
    if (family.turns || family.single_p || family.pieces.size() > chain_.size()) return false;
    for (std::size_t k = 0; k < family.pieces.size(); ++k) {
        if (!same_piece(family.pieces[k], chain_[k])) return false;
    }
    return true;
}

// Linear probing: returns the slot holding the key, or the empty slot where it belongs. It ends
// because trace() keeps at least half the slots empty; the mask needs a power-of-two size.
std::size_t shared_legs::slot_of(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (slots_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & mask;
    return slot;
}

// Only the table is rehashed; entries_ and sums_ stay put, so the stored indices remain valid.
void shared_legs::grow() {
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<std::uint32_t> slots = std::move(slots_);
    keys_.assign(keys.size() * 2, 0);
    slots_.assign(slots.size() * 2, 0);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (slots[k] == 0) continue;
        const std::size_t slot = slot_of(keys[k]);
        keys_[slot] = keys[k];
        slots_[slot] = slots[k];
    }
}

ray_point shared_legs::trace(double p, std::size_t n) {
    constexpr double infinite = std::numeric_limits<double>::infinity();
    if (n == 0) return {0.0, 0.0, infinite};
    const std::uint64_t key = std::bit_cast<std::uint64_t>(p);
    std::size_t slot = slot_of(key);
    if (slots_[slot] != 0) {
        const entry& e = entries_[slots_[slot] - 1];
        // With offset 10 and n = 3, x is read at 14 and t at 15.
        if (e.count >= n)
            return {sums_[e.offset + 2 * (n - 1)], sums_[e.offset + 2 * n - 1], infinite};
    }
    // A new entry (or a longer one than the shallower family that came first left).
    entry e{sums_.size(), n};
    double x = 0.0;
    double t = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const ray_piece& piece = chain_[k];
        const piece_leg l = crossing_leg_at(p, piece);
        x += piece.passes * l.x_km;
        t += piece.passes * l.t_s;
        sums_.push_back(x);
        sums_.push_back(t);
    }
    // A longer run replaces the shorter one's entry; the old sums stay in sums_, unreferenced.
    if (slots_[slot] != 0) {
        entries_[slots_[slot] - 1] = e;
    } else {
        entries_.push_back(e);
        keys_[slot] = key;
        slots_[slot] = static_cast<std::uint32_t>(entries_.size());
        // The 2049th entry doubles 4096 slots to 8192, after which `slot` is stale.
        if (2 * entries_.size() > slots_.size()) grow();
    }
    return {x, t, infinite};
}

}  // namespace raykite
