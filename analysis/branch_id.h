// The identity of a travel-time branch: what kind of wave and which layer. It depends on
// the wave only, so the same physical branch has the same name and colour in every model.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace raykite {

enum class branch_kind {
    direct,     // straight from the source's depth to the receiver's
    turning,    // turns inside a layer whose velocity increases with depth
    reflected,  // reflected at the base of a layer (a reflector)
    head,       // runs along the top of a layer, faster than everything above it
};

struct branch_id {
    branch_kind kind = branch_kind::direct;
    int layer = 0;  // 0 for the direct wave

    auto operator<=>(const branch_id&) const = default;
};

// "direct", "turn-3", "refl-3", "head-4".
std::string branch_name(branch_id id);

// The identity named by `name`, layers 1 to 24; nullopt for anything else.
std::optional<branch_id> branch_of_name(std::string_view name);

// A fixed index per identity for front ends to pick a colour: direct 0, turn-k k, refl-k
// 24 + k, head-k 48 + k.
int colour_index(branch_id id);

}  // namespace raykite
