// The edits the command table's rows name, on a model of three layers: each command changes
// exactly the values its help line says, on the layers its row says it changes, and a model
// that could not be saved or swept is refused whole.
#include "commands/layer_edits.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "commands/command_table.h"

namespace raykite {
namespace {

layer_model three_layers() {
    layer_model m;
    m.nl = 3;
    const float vt[] = {1.5f, 3.0f, 5.0f}, vb[] = {2.0f, 4.0f, 6.0f}, dz[] = {0.5f, 1.0f, 2.0f};
    for (int i = 1; i <= 3; ++i) {
        m.vt[i] = vt[i - 1];
        m.vb[i] = vb[i - 1];
        m.dz[i] = dz[i - 1];
        m.rhot[i] = m.rhob[i] = 2.0f;
    }
    return m;
}

// vt, vb, dz of layers 1 to 3.
using layer_values_9 = std::array<float, 9>;

layer_values_9 values_of(const layer_model& m) {
    layer_values_9 v{};
    for (int i = 1; i <= 3; ++i) {
        v[3 * (i - 1)] = m.vt[i];
        v[3 * (i - 1) + 1] = m.vb[i];
        v[3 * (i - 1) + 2] = m.dz[i];
    }
    return v;
}

enum class expect { changed, unchanged, refused };

struct edit_case {
    const char* command;
    int layer;
    std::optional<float> value;
    expect outcome;
    layer_values_9 after;  // for changed
    const char* refusal = "";  // a part of it, for refused
};

// The steps: 0.25 km/s, factor 1.5, thickness 0.125 km (exact in binary, so the expected
// values below are exact too).
constexpr layer_values_9 start{1.5f, 2.0f, 0.5f, 3.0f, 4.0f, 1.0f, 5.0f, 6.0f, 2.0f};

const edit_case cases[] = {
    {"vtop-down", 2, {}, expect::changed, {1.5f, 2.0f, 0.5f, 2.75f, 4.0f, 1.0f, 5.0f, 6.0f, 2.0f}},
    {"vtop-up", 2, {}, expect::changed, {1.5f, 2.0f, 0.5f, 3.25f, 4.0f, 1.0f, 5.0f, 6.0f, 2.0f}},
    {"vbot-down", 3, {}, expect::changed, {1.5f, 2.0f, 0.5f, 3.0f, 4.0f, 1.0f, 5.0f, 5.75f, 2.0f}},
    {"vbot-up", 1, {}, expect::changed, {1.5f, 2.25f, 0.5f, 3.0f, 4.0f, 1.0f, 5.0f, 6.0f, 2.0f}},
    {"both-down", 2, {}, expect::changed, {1.5f, 2.0f, 0.5f, 2.75f, 3.75f, 1.0f, 5.0f, 6.0f, 2.0f}},
    {"both-up", 2, {}, expect::changed, {1.5f, 2.0f, 0.5f, 3.25f, 4.25f, 1.0f, 5.0f, 6.0f, 2.0f}},
    // An interface: the top of this layer and the base of the one above or below move.
    {"interface-above-down", 2, {}, expect::changed,
     {1.5f, 1.75f, 0.5f, 2.75f, 4.0f, 1.0f, 5.0f, 6.0f, 2.0f}},
    {"interface-above-up", 3, {}, expect::changed,
     {1.5f, 2.0f, 0.5f, 3.0f, 4.25f, 1.0f, 5.25f, 6.0f, 2.0f}},
    {"interface-below-down", 1, {}, expect::changed,
     {1.25f, 2.0f, 0.5f, 3.0f, 3.75f, 1.0f, 5.0f, 6.0f, 2.0f}},
    {"interface-below-up", 2, {}, expect::changed,
     {1.5f, 2.0f, 0.5f, 3.25f, 4.0f, 1.0f, 5.0f, 6.25f, 2.0f}},
    // ...and nothing happens where there is no layer on its other side.
    {"interface-above-up", 1, {}, expect::unchanged, {}},
    {"interface-below-down", 3, {}, expect::unchanged, {}},
    {"scale", 3, {}, expect::changed, {1.5f, 2.0f, 0.5f, 3.0f, 4.0f, 1.0f, 7.5f, 9.0f, 2.0f}},
    {"thicker", 1, {}, expect::changed, {1.5f, 2.0f, 0.625f, 3.0f, 4.0f, 1.0f, 5.0f, 6.0f, 2.0f}},
    {"thinner", 3, {}, expect::changed, {1.5f, 2.0f, 0.5f, 3.0f, 4.0f, 1.0f, 5.0f, 6.0f, 1.875f}},
    // The edits that take a value, given in km/s or km.
    {"vtop", 2, 3.5f, expect::changed, {1.5f, 2.0f, 0.5f, 3.5f, 4.0f, 1.0f, 5.0f, 6.0f, 2.0f}},
    {"vbot", 1, 2.5f, expect::changed, {1.5f, 2.5f, 0.5f, 3.0f, 4.0f, 1.0f, 5.0f, 6.0f, 2.0f}},
    {"vtop-below", 1, 2.5f, expect::changed, {1.5f, 2.0f, 0.5f, 2.5f, 4.0f, 1.0f, 5.0f, 6.0f, 2.0f}},
    {"vbot-above", 3, 4.5f, expect::changed, {1.5f, 2.0f, 0.5f, 3.0f, 4.5f, 1.0f, 5.0f, 6.0f, 2.0f}},
    {"thickness", 2, 1.25f, expect::changed, {1.5f, 2.0f, 0.5f, 3.0f, 4.0f, 1.25f, 5.0f, 6.0f, 2.0f}},
    // Without a value nothing changes; beside the model's ends the model stays and is kept.
    {"vtop", 2, {}, expect::unchanged, {}},
    {"thickness", 2, {}, expect::unchanged, {}},
    {"vtop-below", 3, 9.0f, expect::changed, start},
    {"vbot-above", 1, {}, expect::changed, start},
    // Refused whole: a negative top velocity (the saved model would end there), a velocity
    // of zero, a negative thickness.
    {"vtop", 3, -1.0f, expect::refused, {}, "negative top velocity would end the model at layer 3"},
    {"vbot", 2, 0.0f, expect::refused, {}, "model unchanged"},
    {"thickness", 1, -0.5f, expect::refused, {}, "model unchanged"},
};

TEST(LayerEdits, EachRowsEditChangesWhatItsCommandSays) {
    const layer_model model = three_layers();
    ASSERT_EQ(values_of(model), start);
    for (const edit_case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " on layer " + std::to_string(c.layer));
        const command_spec* row = find_command(c.command);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->edit, nullptr);
        const edit_input in{c.layer, 0.25f, 1.5f, 0.125f, c.value};
        const edit_outcome outcome = apply_edit(row->edit, model, in);
        switch (c.outcome) {
            case expect::changed:
                ASSERT_TRUE(outcome.model) << outcome.refusal;
                EXPECT_EQ(values_of(*outcome.model), c.after);
                EXPECT_EQ(outcome.refusal, "");
                break;
            case expect::unchanged:
                EXPECT_FALSE(outcome.model);
                EXPECT_EQ(outcome.refusal, "");
                break;
            case expect::refused:
                EXPECT_FALSE(outcome.model);
                EXPECT_NE(outcome.refusal.find(c.refusal), std::string::npos) << outcome.refusal;
                EXPECT_TRUE(outcome.refusal.starts_with("refused: ")) << outcome.refusal;
                break;
        }
    }
}

// What an edit may touch is what its row says it changes: a front end draws and undoes by
// that.
TEST(LayerEdits, AnEditChangesOnlyTheLayersItsRowNames) {
    const layer_model model = three_layers();
    for (const command_spec& row : command_table()) {
        if (row.edit == nullptr) {
            EXPECT_NE(row.action, command_action::edit) << row.name;
            EXPECT_NE(row.action, command_action::edit_with_value) << row.name;
            continue;
        }
        const edit_outcome outcome = apply_edit(row.edit, model, {2, 0.25f, 1.5f, 0.125f, 3.75f});
        SCOPED_TRACE(std::string(row.name));
        ASSERT_TRUE(outcome.model) << outcome.refusal;
        for (int layer = 1; layer <= 3; ++layer) {
            const unsigned named = layer == 2 ? current_layer : layer == 1 ? layer_above : layer_below;
            const bool changed = outcome.model->vt[layer] != model.vt[layer] ||
                                 outcome.model->vb[layer] != model.vb[layer] ||
                                 outcome.model->dz[layer] != model.dz[layer];
            EXPECT_EQ(changed, (row.changes & named) != 0) << "layer " << layer;
        }
    }
}

}  // namespace
}  // namespace raykite
