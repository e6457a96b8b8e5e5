// The binary model file: read it; a model that reads must write back to the same bytes and
// read back to the same bits, and must sweep into no more points than the output holds.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/raykite_error.h"
#include "engine/prepare_sweep.h"
#include "engine/sweep_rays.h"
#include "fuzz/fuzz_support.h"
#include "model/model_file.h"

namespace {

using raykite::layer_model;
using raykite::fuzz::check;
using raykite::fuzz::check_layers_in_range;
using raykite::fuzz::same_model;

// A file of nl layers is counted as nl + 1 records, the last one being the terminator: three
// layers take 4 * 36 = 144 bytes.
constexpr std::size_t record_bytes = 36;
constexpr std::size_t point_capacity = 4096;

// A model whose every element a caller could meet holds a recognisable value.
layer_model marked_model() {
    // The count 7 and the value -3.25 show later whether a reader touched the count or an element
    // it should have left alone.
    layer_model model;
    model.nl = 7;
    for (auto* values : layer_fields(model)) values->fill(-3.25f);
    return model;
}

std::vector<char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Velocities and thicknesses a real Earth could have: there the times and distances of every
// point are finite.
bool plausible(const layer_model& model) {
    if (model.nl < 1) return false;
    for (int i = 1; i <= model.nl; ++i) {
        // Both comparisons are false for a NaN, so a model holding one is never called plausible.
        const auto speed = [](float v) { return v >= 0.1f && v <= 20.0f; };
        if (!speed(model.vt[i]) || !speed(model.vb[i])) return false;
        if (!(model.dz[i] >= 0.0f && model.dz[i] <= 1000.0f)) return false;
    }
    return true;
}

void check_sweep(layer_model model) {
    std::vector<int> ila(point_capacity);
    std::vector<float> p(point_capacity), x(point_capacity), t(point_capacity);
    raykite::layer_flags irefl{};
    int npts = -1;
    bool complete = false;
    float dp = raykite::sweep_dp;
    // The program's own sweep stops when the ray parameter reaches 1/vt(1); with a slow or
    // odd first layer it would take too long per input, so those sweep in coarser steps.
    if (std::isfinite(model.vt[1]) && model.vt[1] >= 2.0f) {
        // The sweep is handed the model itself, so a copy taken beforehand is needed to see
        // whether the thicknesses changed.
        const layer_model before = model;
        complete =
            raykite::sweep_for_refresh(model, model.nl, 0.0f, 0.0f, irefl, npts, ila, p, x, t);
        check(std::memcmp(before.dz.data(), model.dz.data(), sizeof model.dz) == 0,
              "the sweep leaves the model's thicknesses as they were");
    } else {
        dp = 0.01f;
        // sweep_rays takes its flags ready made, so they are derived from the model first.
        raykite::set_reflector_flags(model, irefl);
        raykite::layer_flags npass;
        npass.fill(1);
        complete = raykite::sweep_rays(model.nl, model.vt, model.vb, model.dz, raykite::sweep_pmin,
                                       raykite::sweep_pmax, dp, irefl, npass, npts, ila, p, x, t);
    }
    // This comes before the loop because npts bounds the indexing there; a count left at its
    // initial -1 fails here too.
    check(npts >= 0 && static_cast<std::size_t>(npts) <= point_capacity,
          "the sweep's point count is within the capacity");
    check(complete || static_cast<std::size_t>(npts) == point_capacity,
          "a sweep cut short has filled the capacity");
    const bool finite_expected = plausible(model);
    for (int k = 0; k < npts; ++k) {
        // The sign is free but the magnitude must be a layer: with nl 3, both 3 and -3 pass, while
        // 0 and 4 fail. A model without layers may therefore give no points at all.
        check(ila[k] != 0 && std::abs(ila[k]) <= model.nl, "every point names a model layer");
        // The upper bound allows one step past sweep_pmax, with dp being the coarser 0.01 when
        // that branch ran.
        check(p[k] >= raykite::sweep_pmin && p[k] <= raykite::sweep_pmax + dp,
              "every point's ray parameter lies in the sweep");
        if (finite_expected) {
            check(std::isfinite(x[k]) && std::isfinite(t[k]) && t[k] >= 0.0f,
                  "a plausible model sweeps into finite points of positive time");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Starting from an empty directory makes the listing checked further down show only what this
    // input left there.
    raykite::fuzz::clear_scratch();
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string path = raykite::fuzz::write_scratch_file("model.bin", bytes);
    layer_model model = marked_model();
    try {
        raykite::read_model_file(path, model);
    } catch (const raykite::raykite_error&) {
        check(same_model(model, marked_model()), "a refused model file leaves the model as it was");
        return 0;
    }
    // The count must be proved in range before nl + 1 is used as an index on the next line.
    check(model.nl >= 0 && model.nl <= raykite::max_layers, "the layer count is within 0..24");
    check(model.vt[model.nl + 1] < 0.0f, "the terminating record has a negative vt");
    check_layers_in_range(model);
    const std::size_t used = record_bytes * static_cast<std::size_t>(model.nl + 1);
    // This also guards the memcmp below, which reads `used` bytes of the input. Bytes after the
    // terminator are allowed: a model of 2 layers uses 108 bytes, and of a 150-byte file only
    // those 108 are compared.
    check(used <= size, "the model was read from the file's own bytes");

    const std::string copy = raykite::fuzz::scratch_directory() + "/copy.bin";
    raykite::write_model_file(copy, model, raykite::model_write_mode::replace);
    const std::vector<char> written = file_bytes(copy);
    check(written.size() == used && std::memcmp(written.data(), data, used) == 0,
          "a model writes back to the bytes it was read from");
    check(raykite::fuzz::scratch_entries() == std::vector<std::string>{"copy.bin", "model.bin"},
          "writing a model leaves no temporary file behind");
    try {
        raykite::write_model_file(copy, model, raykite::model_write_mode::create_new);
        // check aborts rather than throws, so the handler below cannot swallow this failure; it
        // catches only the refusal that is wanted.
        check(false, "a new model file is never written over an existing one");
    } catch (const raykite::raykite_error&) {
    }
    check(file_bytes(copy) == written, "a refused new model file leaves the old one as it was");

    layer_model again = marked_model();
    // No handler surrounds this read: a refusal of the program's own output escapes and counts as
    // a crash.
    raykite::read_model_file(copy, again);
    // The expected model starts from the marks and takes over only nl and elements 1..nl+1.
    // Element 0 and those after the terminator stay -3.25, so a read that wrote there differs from
    // it.
    layer_model expected = marked_model();
    expected.nl = model.nl;
    const auto from = layer_fields(model);
    const auto to = layer_fields(expected);
    for (int k = 1; k <= model.nl + 1; ++k) {
        for (std::size_t f = 0; f < from.size(); ++f) (*to[f])[k] = (*from[f])[k];
    }
    check(same_model(again, expected), "a written model reads back bit for bit");
    check(same_model(model, expected), "reading touches elements 1..nl+1 only");

    check_sweep(model);
    return 0;
}
