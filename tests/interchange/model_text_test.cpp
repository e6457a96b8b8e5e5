// The text forms of the model: round trips through each form and back to the binary file,
// refusals that name the line, and a published reference model imported from its .nd table.
#include "interchange/model_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <tuple>

#include "core/raykite_error.h"
#include "interchange/text_input.h"
#include "model/model_file.h"
#include "model/strata_table.h"
#include "tests/common/scratch_directory.h"

namespace raykite {
namespace {

// P velocity at top and base, thickness, S velocity at top and base, density at top and base. The
// models below are brace lists in this order, so moving a field would silently change them all.
struct layer_values {
    float vt, vb, dz, vst, vsb, rhot, rhob;
};

// The model's arrays count from 1, so nl is raised before it serves as the index. Callers pass at
// most max_layers layers, as no check is made here, and end_model runs once nl has its final
// value.
layer_model model_of(const std::vector<layer_values>& layers) {
    layer_model model;
    for (const layer_values& v : layers) {
        const int i = ++model.nl;
        model.vt[i] = v.vt;
        model.vb[i] = v.vb;
        model.dz[i] = v.dz;
        model.vst[i] = v.vst;
        model.vsb[i] = v.vsb;
        model.rhot[i] = v.rhot;
        model.rhob[i] = v.rhob;
    }
    end_model(model);
    return model;
}

// 24 layers of values with many digits: velocities rising and falling, jumps between layers.
layer_model full_model() {
    // Even layers speed up with depth by about 0.123 and odd ones slow down by 0.05. Thickness
    // grows to 0.1 + 1.7 * 23 = 39.2 km, so each value stays below 100 and the table form can hold
    // it.
    std::vector<layer_values> layers;
    for (int i = 0; i < max_layers; ++i) {
        const float v = 1.5f + 0.3137f * static_cast<float>(i) + (i % 3 == 0 ? 0.01f : 0.0f);
        layers.push_back({v, v + (i % 2 == 0 ? 0.123456789f : -0.05f), 0.1f + 1.7f * i, v / 1.73f,
                          (v + 0.1f) / 1.73f, 1.7f + 0.05f * i, 1.71f + 0.05f * i});
    }
    return model_of(layers);
}

struct named_model {
    const char* name;
    layer_model model;
    bool table_exact;  // every value the float nearest a decimal of 5 decimals below 100
};

std::vector<named_model> round_trip_models() {
    // The last two entries need more than 5 decimals, so the round trip skips the table form for
    // them; that loss has its own test.
    return {
        {"one constant layer", model_of({{1.5f, 1.5f, 2.0f, 0.0f, 0.0f, 1.0f, 1.0f}}), true},
        {"one gradient layer", model_of({{4.36f, 4.39f, 0.09f, 2.5f, 2.52f, 2.3f, 2.31f}}), true},
        {"gradients continuous at each interface",
         model_of({{1.5f, 2.0f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f},
                   {2.0f, 3.5f, 1.25f, 0.0f, 0.0f, 1.0f, 1.0f},
                   {3.5f, 3.5f, 10.0f, 0.0f, 0.0f, 1.0f, 1.0f}}),
         true},
        {"jumps, a fluid and a velocity falling with depth",
         model_of({{1.5f, 1.5f, 1.2f, 0.0f, 0.0f, 1.03f, 1.03f},
                   {1.7f, 2.2f, 0.8f, 0.4f, 0.9f, 1.9f, 2.1f},
                   {6.16f, 6.11f, 9.01f, 3.6f, 3.55f, 2.8f, 2.79f},
                   {7.91f, 7.91f, 10.59f, 4.5f, 4.5f, 3.3f, 3.3f}}),
         true},
        {"values of many digits",
         model_of({{1.0f / 3.0f, 2.0f / 3.0f, 0.1f + 0.2f, 0.1234567f, 1e-6f, 2.718281828f,
                    3.14159265f}}),
         false},
        {"24 layers", full_model(), false},
    };
}

// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened yields
// an empty string.
std::string binary_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(ModelText, BinaryThroughEachTextFormReturnsBitForBit) {
    const testing::scratch_directory scratch;
    const std::string original = scratch.file("original.out");
    const std::string returned = scratch.file("returned.out");
    for (const named_model& entry : round_trip_models()) {
        // The text is made from the model as read back from the binary file, not from the entry
        // itself, so both the reading and the writing of that file are part of the trip.
        write_model_file(original, entry.model, model_write_mode::replace);
        layer_model read;
        read_model_file(original, read);
        for (const model_format format :
             {model_format::nd, model_format::csv, model_format::table}) {
            if (format == model_format::table && !entry.table_exact) continue;
            SCOPED_TRACE(std::string(entry.name) + " as " +
                         std::to_string(static_cast<int>(format)));
            const std::string text = model_text(read, format, "out");
            write_model_file(returned, read_model_text(text, format, "in").model,
                             model_write_mode::replace);
            // Whole files are compared, so a difference in any byte that write_model_file stores
            // counts, not just in the layer values.
            EXPECT_EQ(binary_bytes(returned), binary_bytes(original)) << text;
        }
    }
}

TEST(ModelText, NdAndCsvCarryArbitraryFloatsExactly) {
    // Thicknesses from metres to hundreds of km summed into depths: the depths written must
    // give back every thickness bit for bit.
    std::mt19937 random(17);
    // Up to 24 layers of nearly 700 km can add up to about 16800 km. Floats near 10000 km are
    // about 0.001 km apart, more than the thinnest layer of 0.0005 km, so depths rounded to float
    // would lose thicknesses. The fixed seed repeats the same models on each run.
    std::uniform_real_distribution<float> speed(0.3f, 14.0f), thickness(0.0005f, 700.0f);
    for (int trial = 0; trial < 300; ++trial) {
        // Layer counts run from 1 to max_layers and start over, so 300 trials cover each count at
        // least a dozen times.
        std::vector<layer_values> layers(static_cast<std::size_t>(1 + trial % max_layers));
        for (layer_values& v : layers) {
            v = {speed(random),     speed(random),     thickness(random), speed(random) / 2,
                 speed(random) / 2, speed(random) / 3, speed(random) / 3};
        }
        const layer_model model = model_of(layers);
        for (const model_format format : {model_format::nd, model_format::csv}) {
            const std::string text = model_text(model, format, "out");
            const layer_model read = read_model_text(text, format, "in").model;
            ASSERT_EQ(read.nl, model.nl);
            // The loop goes one past the last layer, so the entry that follows the layers must
            // match too.
            for (int i = 1; i <= model.nl + 1; ++i) {
                // Comparing bits is stricter than ==, which would take 0 and -0 as equal.
                ASSERT_EQ(std::bit_cast<std::uint32_t>(read.dz[i]),
                          std::bit_cast<std::uint32_t>(model.dz[i]))
                    << "layer " << i << "\n"
                    << text;
                ASSERT_EQ(read.vt[i], model.vt[i]);
                ASSERT_EQ(read.rhob[i], model.rhob[i]);
            }
        }
    }
}

TEST(ModelText, TableOfManyDigitsComesBackWithinItsFiveDecimals) {
    const layer_model model = full_model();
    const layer_model read =
        read_model_text(model_text(model, model_format::table, "out"), model_format::table, "in")
            .model;
    ASSERT_EQ(read.nl, model.nl);
    // Records whether rounding changed anything. Without it the test would also pass on a model
    // that 5 decimals hold exactly, and would then say nothing about the loss.
    bool some_value_changed = false;
    for (int i = 1; i <= model.nl; ++i) {
        for (const auto& [a, b] : {std::pair{model.vt[i], read.vt[i]},
                                   {model.vb[i], read.vb[i]},
                                   {model.dz[i], read.dz[i]},
                                   {model.vsb[i], read.vsb[i]}}) {
            // Rounding to 5 decimals moves a value by at most 5e-6; the rest of the tolerance
            // leaves room for float rounding, which grows with the value.
            EXPECT_NEAR(a, b, 5.1e-6 + 1e-6 * std::fabs(a)) << "layer " << i;
            some_value_changed = some_value_changed || a != b;
        }
    }
    EXPECT_TRUE(some_value_changed) << "the model was meant to need more than 5 decimals";
}

// The nodes of a .nd text as numbers, names and comments left out.
std::vector<std::tuple<double, float, float, float>> nd_nodes(std::string_view text) {
    std::vector<std::tuple<double, float, float, float>> nodes;
    for (std::string_view line : text_lines(text)) {
        // Without a '#', find returns npos and substr keeps the whole line.
        const auto fields = line_fields(line.substr(0, line.find('#')));
        // Discontinuity names and empty lines have fewer than four fields and are passed over.
        // Fields after the fourth are ignored.
        if (fields.size() < 4) continue;
        std::tuple<double, float, float, float> node;
        // Depth is read as a double because it is a sum of thicknesses and needs more digits than
        // a float has. EXPECT is used because ASSERT returns without a value and would not compile
        // in a function that returns one.
        EXPECT_TRUE(parse_double(fields[0], std::get<0>(node)) &&
                    parse_float(fields[1], std::get<1>(node)) &&
                    parse_float(fields[2], std::get<2>(node)) &&
                    parse_float(fields[3], std::get<3>(node)))
            << line;
        nodes.push_back(node);
    }
    return nodes;
}

std::string prem_text() {
    return read_text_file(std::string(RAYKITE_TEST_DATA) + "/prem_crust_upper_mantle.nd");
}

TEST(ModelText, NdThroughTheBinaryModelGivesTheSameNodes) {
    const testing::scratch_directory scratch;
    const std::string text = prem_text();
    // The binary model keeps thicknesses, not depths, so the depths in the new text have to be
    // summed again and must still equal the published ones.
    write_model_file(scratch.file("prem.out"),
                     read_model_text(text, model_format::nd, "prem").model,
                     model_write_mode::replace);
    layer_model model;
    read_model_file(scratch.file("prem.out"), model);
    const std::string again = model_text(model, model_format::nd, "out");
    // Nodes are compared as numbers, since names, comments and spacing do not survive the binary
    // file.
    EXPECT_EQ(nd_nodes(again), nd_nodes(text)) << again;
}

TEST(ModelText, ReferenceModelImportsAsItsPublishedLayers) {
    const model_reading reading = read_model_text(prem_text(), model_format::nd, "prem");
    const layer_model& model = reading.model;
    EXPECT_TRUE(reading.notes.empty());
    std::string table;
    strata_table(strata_file_header, model.nl, model.vt, model.vb, model.dz, model.vst, model.vsb,
                 model.rhot, model.rhob, table);
    const std::vector<std::string_view> lines = text_lines(table);
    // An empty line, the header, an empty line, the eight layers from the ocean to 670 km.
    ASSERT_EQ(lines.size(), 12u) << table;
    // After the velocities come the thickness, the depth of the base and the two-way time, here 2
    // * 3 / 1.45 = 4.13793. Layer n is found at lines[n + 2].
    EXPECT_EQ(lines[3],
              "   1 1.45000 1.45000 3.00000 3.00000 4.13793 0.00000 0.00000 1.02000 1.02000");
    // Fields of 8 columns run together once a value has two digits before the point.
    EXPECT_EQ(lines[5].substr(0, 36), "   3 6.80000 6.80000 9.4000024.40000");
    // This reads as 8.11061, 8.07688, 55.60000 and 80.00000: the layer runs from 24.4 to 80 km.
    // The 36 characters are 4 for the layer number and four fields of 8.
    EXPECT_EQ(lines[6].substr(0, 36), "   4 8.11061 8.0768855.6000080.00000");
    // Starting at 4 + 5 * 8 = 44 skips the layer number and five fields, leaving the S velocities
    // and densities.
    EXPECT_EQ(lines[6].substr(44), " 4.49094 4.46953 3.38076 3.37906");
    // 220 km and 400 km are jumps; the model ends at the top of the 670 km discontinuity,
    // a depth (and a two-way time) too large for the listing's fields.
    EXPECT_EQ(lines[8].substr(0, 28), "   6 8.55896 8.90522********");
    // The listing shows asterisks for 180.00000, which needs 9 columns, so the thickness 400 - 220
    // is checked in the model itself. The same holds for 220 - 80 = 140 in layer 5.
    EXPECT_EQ(model.dz[6], 180.0f);
    EXPECT_EQ(lines[10].substr(0, 44), "   810.1578210.2662270.00000****************");
    EXPECT_EQ(model.dz[5], 140.0f);
    // A P velocity of -1 in the entry after the eighth layer marks the end of the model.
    EXPECT_EQ(model.vt[9], -1.0f);
}

struct refusal {
    std::string text;
    model_format format;
    const char* message;  // expected within the error, with the line named
};

TEST(ModelText, MalformedTextIsRefusedNamingTheLine) {
    std::string twenty_five_layers;
    for (int i = 0; i <= max_layers + 1; ++i)
        twenty_five_layers += std::to_string(i) + " 5 3 2.5\n";
    const std::string csv_header =
        "layer,vtop_kmps,vbase_kmps,thickness_km,vstop_kmps,vsbase_kmps,rhotop_gcc,rhobase_gcc\n";
    const refusal cases[] = {
        {"0 5 3 2.5\n2 5.5 3 2.5\n1 6 3.4 2.7\n", model_format::nd,
         "m:3: depth 1 km lies above the node before it"},
        {twenty_five_layers, model_format::nd, "m:26: makes layer 25"},
        {"0 5 3 2.5\n1 5 3 2.5\n1 6 3 2.5\n1 7 3 2.5\n", model_format::nd,
         "m:4: a third node at depth 1 km"},
        {"1 5 3 2.5\n2 6 3 2.5\n", model_format::nd, "m:1: the first node lies at 1 km"},
        {"0 5 3 2.5\n\n# a comment\n2 0 3 2.5\n", model_format::nd,
         "m:4: P velocity 0. is not above 0"},
        {"0 5 3 2.5\n2 nan 3 2.5\n", model_format::nd, "m:2: P velocity NaN is not a finite"},
        {"0 5 -3 2.5\n2 5 3 2.5\n", model_format::nd, "m:1: S velocity -3. is below 0"},
        {"0 5 3 2.5\n2 5 3\n", model_format::nd, "m:2: holds 3 values"},
        {"0 5 3 2.5\nmantel\n2 5 3 2.5\n", model_format::nd, "m:2: \"mantel\" is neither"},
        {"0 5 3 2.5\nmantle\n2 6 3 2.5\n", model_format::nd,
         "m:2: a discontinuity name must stand between two nodes"},
        {"0 5 3 2.5\n0 6 3 2.5\n", model_format::nd, "m:2: the surface depth is repeated"},
        {"0 5 3 2.5\n1e39 5 3 2.5\n", model_format::nd, "m:2: thickness Infinity is not a finite"},
        {"0 5 3 2.5\n2 1e39 3 2.5\n", model_format::nd,
         "m:2: \"1e39\" is out of range of a float (magnitude at most 3.40282e+38)"},
        {"0 5 3 2.5\n2 5 3 1e-50\n", model_format::nd,
         "m:2: \"1e-50\" is too small for a float (magnitude 0 or at least 1.17549e-38)"},
        {"0 5 3 2.5\n2 5 3 2.5x\n", model_format::nd, "m:2: \"2.5x\" is not a number"},
        {"0 1e-45 3 2.5\n2 5 3 2.5\n", model_format::nd,
         "m:1: P velocity 1e-45 km/s is outside 1e-06 to 99.9999 km/s"},
        {"0 5 3 2.5\n1e30 5 3 2.5\n", model_format::nd, "km is above 6371. km, the Earth's radius"},
        {"0 5 300 2.5\n2 5 300 2.5\n", model_format::nd, "S velocity 300. km/s is outside"},
        {"# nothing\n0 5 3 2.5\n", model_format::nd, "m: holds no layer"},
        {"layer,vtop_kmps\n", model_format::csv, "m:1: the header has no column vbase_kmps"},
        {"vtop_kmps,vbase,x\n", model_format::csv, "m:1: unknown column \"vbase\""},
        {csv_header + "1,5,6,-2,3,3,2,2\n", model_format::csv, "m:2: thickness -2. is below 0"},
        {csv_header + "1,5,6,1e30,3,3,2,2\n", model_format::csv, "m:2: thickness 1e+30 km is above 6371. km"},
        {csv_header + "1,1e-45,6,2,3,3,2,2\n", model_format::csv, "m:2: P velocity at the top 1e-45 km/s is outside"},
        {csv_header + "1,5,6,2,3,3,2\n", model_format::csv, "m:2: holds 7 fields"},
        {csv_header + "2,5,6,2,3,3,2,2\n", model_format::csv, "m:2: layer 2 where 1 comes next"},
        {csv_header + "1,5,6,2,3,3,2,x\n", model_format::csv, "m:2: \"x\" is not a number"},
        {csv_header + "1,5,-1e39,2,3,3,2,2\n", model_format::csv,
         "m:2: \"-1e39\" is out of range of a float"},
        {"\n   #    VTOP\n\n   1 1.50000 1.50000********", model_format::table,
         "m:4: not a layer line"},
        {"   1 1.50000 1.50000 2.00000 2.00000 2.66667 0.00000 0.00000 1.00000 1.0000x\n",
         model_format::table, "m:1: value 9, \"1.0000x\", is not a number"},
        {"   2 1.50000 1.50000 2.00000 2.00000 2.66667 0.00000 0.00000 1.00000 1.00000\n",
         model_format::table, "m:1: layer 2 where 1 comes next"},
        {"a title line\n", model_format::table, "m:1: not a layer line"},
    };
    for (const refusal& entry : cases) {
        SCOPED_TRACE(entry.text);
        try {
            read_model_text(entry.text, entry.format, "m");
            ADD_FAILURE() << "accepted";
        } catch (const raykite_error& error) {
            EXPECT_NE(std::string(error.what()).find(entry.message), std::string::npos)
                << error.what();
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        }
    }
}

TEST(ModelText, NdReadsQColumnsWithANoteAndNamesBetweenTheirNodes) {
    // Columns five and six hold the Q values. The two nodes at 15 km form a jump, so four nodes
    // make two layers, the second 30 - 15 = 15 km thick. All four lines carry Q values, yet a
    // single note is expected.
    const model_reading reading = read_model_text(
        "0 5.8 3.2 2.6 1340 600\n15 5.8 3.2 2.6 1340 600\nmoho\n15 8 4.5 3.3 1000 500\n"
        "30 8.1 4.5 3.3 1000 500 # a comment\n",
        model_format::nd, "q");
    ASSERT_EQ(reading.model.nl, 2);
    EXPECT_EQ(reading.model.vb[2], 8.1f);
    EXPECT_EQ(reading.model.dz[2], 15.0f);
    ASSERT_EQ(reading.notes.size(), 1u);
    EXPECT_NE(reading.notes[0].find("Qp and Qs columns are dropped"), std::string::npos);
}

TEST(ModelText, ModelsTheFormsCannotCarryAreRefusedNamingTheLayer) {
    // Each model is refused for what its form would lose. In .nd a layer of no thickness would be
    // two nodes at one depth, which reads as a jump. In the table 150 does not fit 8 columns with
    // 5 decimals, and 4e-6 would be written as 0.00000, which the reader refuses as a P velocity.
    // The default model has no layers at all.
    const std::tuple<layer_model, model_format, const char*> cases[] = {
        {model_of({{5, 5, 0, 3, 3, 2, 2}}), model_format::nd, "layer 1 has no thickness"},
        {model_of({{5, 5, 150, 3, 3, 2, 2}}), model_format::table, "layer 1 holds 150."},
        {model_of({{5, 4e-6f, 1, 3, 3, 2, 2}}), model_format::table,
         "layer 1 in 5 decimals: P velocity at the base 0. is not above 0"},
        {model_of({{5, 5, 1, 3, 3, 2, 2}, {-0.5f, 5, 1, 3, 3, 2, 2}}), model_format::csv,
         "layer 2: P velocity at the top -0.5 is not above 0"},
        {layer_model{}, model_format::csv, "a model of 0 layers"},
    };
    for (const auto& [model, format, message] : cases) {
        try {
            model_text(model, format, "t");
            ADD_FAILURE() << message << " accepted";
        } catch (const raykite_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

TEST(ModelText, FormatsByNameAndByExtension) {
    // An unknown name gives nullopt instead of an error, so the caller decides what to do. A path
    // is judged by its extension: .txt means the table form and .out the binary file.
    EXPECT_EQ(model_format_named("nd"), model_format::nd);
    EXPECT_EQ(model_format_named("xml"), std::nullopt);
    EXPECT_EQ(model_format_of_path("a/prem.nd"), model_format::nd);
    EXPECT_EQ(model_format_of_path("m.csv"), model_format::csv);
    EXPECT_EQ(model_format_of_path("model.txt"), model_format::table);
    EXPECT_EQ(model_format_of_path("raykite.out"), model_format::binary);
}

}  // namespace
}  // namespace raykite
