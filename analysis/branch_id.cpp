/*
 * Converts branch identities to names and back, and numbers them for colouring. The prefixes are
 * spelled out in both directions, so a change to one function needs the same change in the other.
 * max_layers limits the layer a name may carry and also spaces the blocks of colour numbers.
 */
#include "analysis/branch_id.h"

#include <charconv>

#include "model/layer_model.h"

namespace raykite {

std::string branch_name(branch_id id) {
    switch (id.kind) {
        case branch_kind::direct:
            return "direct";
        case branch_kind::turning:
            return "turn-" + std::to_string(id.layer);
        case branch_kind::reflected:
            return "refl-" + std::to_string(id.layer);
        case branch_kind::head:
            return "head-" + std::to_string(id.layer);
    }
    return "";
}

std::optional<branch_id> branch_of_name(std::string_view name) {
    if (name == "direct") return branch_id{branch_kind::direct, 0};
    struct prefix {
        std::string_view text;
        branch_kind kind;
    };
    for (const prefix& p :
         {prefix{"turn-", branch_kind::turning}, prefix{"refl-", branch_kind::reflected},
          prefix{"head-", branch_kind::head}}) {
        if (!name.starts_with(p.text)) continue;
        const std::string_view digits = name.substr(p.text.size());
        int layer = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), layer);
        // from_chars alone would read "03" as 3 and stop quietly at the x of "3x"; the zero and
        // end tests refuse both, so a layer has one spelling.
        if (digits.empty() || digits[0] == '0' || error != std::errc() ||
            end != digits.data() + digits.size() || layer < 1 || layer > max_layers) {
            return std::nullopt;
        }
        return branch_id{p.kind, layer};
    }
    return std::nullopt;
}

// With 24 layers, refl-3 gives 27 and head-3 gives 51; branch_rgb takes both back to layer 3 by
// the remainder.
int colour_index(branch_id id) {
    switch (id.kind) {
        case branch_kind::direct:
            return 0;
        case branch_kind::turning:
            return id.layer;
        case branch_kind::reflected:
            return max_layers + id.layer;
        case branch_kind::head:
            return 2 * max_layers + id.layer;
    }
    return 0;
}

}  // namespace raykite
