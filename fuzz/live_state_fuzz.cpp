// The live state "state.json" as a front end reads it (parse_live_state): a state accepted
// holds a model of 0..24 layers that ends as model files end it, and written again
// (live_state_text) it reads back to the same state and the same text.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/raykite_error.h"
#include "state/live_state.h"
#include "fuzz/fuzz_support.h"

namespace {

using raykite::fuzz::check;

constexpr const char* source = "state.json";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    raykite::live_state state;
    try {
        state = raykite::parse_live_state(text, source);
    } catch (const raykite::raykite_error&) {
        return 0;
    }
    const int nl = state.model.nl;
    check(nl >= 0 && nl <= raykite::max_layers, "a state's model has 0..24 layers");
    check(state.model.vt[nl + 1] < 0.0f, "a state's model ends with a negative vt");
    const auto written = raykite::live_state_json(state);
    const auto& model = written.at("model");
    check(model.at("nl") == nl && model.at("layers").size() == static_cast<std::size_t>(nl),
          "a state writes nl as the number of its layers");

    const std::string again_text = raykite::live_state_text(state);
    raykite::live_state again;
    try {
        again = raykite::parse_live_state(again_text, source);
    } catch (const raykite::raykite_error&) {
        check(false, "a state written reads back");
    }
    check(raykite::fuzz::same_model(again.model, state.model),
          "a state's model reads back bit for bit");
    check(raykite::live_state_text(again) == again_text, "a state reads back to the same text");
    return 0;
}
