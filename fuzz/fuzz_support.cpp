/*
 * Gives the fuzz targets their common ground. libFuzzer calls LLVMFuzzerInitialize once before the
 * first input; it makes the scratch directory, registers its removal and points standard output
 * and input at /dev/null. Targets then write their input files into that directory and pass their
 * findings to check, which aborts on the first broken rule. Standard error is not redirected, so
 * the text of that rule stays visible.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "model/impossible_layer.h"

namespace raykite::fuzz {
namespace {

std::string make_scratch_directory() {
    // mkdtemp replaces the six X characters in place, so this string must be writable and becomes
    // the path itself.
    std::string pattern = "/tmp/rkfuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("fuzz: cannot create a scratch directory under /tmp");
        std::abort();
    }
    return pattern;
}

void remove_scratch_directory() {
    // With an error code, remove_all reports a failed deletion without throwing; an exception
    // leaving an exit handler would terminate the process.
    std::error_code ignored;
    std::filesystem::remove_all(scratch_directory(), ignored);
}

// The readers print notices and listings; at thousands of inputs a second these would only
// slow the fuzzer down. Standard input is empty, so that a reader that asks never blocks.
void quiet_standard_streams() {
    const int null_out = ::open("/dev/null", O_WRONLY);
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_out < 0 || null_in < 0) return;
    // Text still buffered goes to the old standard output; flushed after dup2 it would end in
    // /dev/null.
    std::fflush(stdout);
    ::dup2(null_out, STDOUT_FILENO);
    ::dup2(null_in, STDIN_FILENO);
    ::close(null_out);
    ::close(null_in);
}

}  // namespace

const std::string& scratch_directory() {
    static const std::string directory = make_scratch_directory();
    return directory;
}

std::string write_scratch_file(std::string_view name, std::span<const std::uint8_t> bytes) {
    std::string path = scratch_directory() + "/" + std::string(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr, "the scratch file can be created");
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write, and
    // because its last flush can fail too.
    check(std::fclose(file) == 0 && written, "the scratch file can be written");
    return path;
}

std::vector<std::string> scratch_entries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_directory())) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets a caller compare the result with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

void clear_scratch() {
    for (const auto& entry : std::filesystem::directory_iterator(scratch_directory())) {
        std::filesystem::remove_all(entry.path());
    }
}

void check(bool holds, std::string_view rule) {
    if (holds) return;
    std::fprintf(stderr, "fuzz: broken rule: %.*s\n", static_cast<int>(rule.size()), rule.data());
    std::abort();
}

bool same_model(const layer_model& a, const layer_model& b) {
    // Comparing bytes lets a NaN match the same NaN and tells 0.0 from -0.0, both of which ==
    // would get the other way round.
    return a.nl == b.nl && std::memcmp(a.vt.data(), b.vt.data(), sizeof a.vt) == 0 &&
           std::memcmp(a.vb.data(), b.vb.data(), sizeof a.vb) == 0 &&
           std::memcmp(a.dz.data(), b.dz.data(), sizeof a.dz) == 0 &&
           std::memcmp(a.vst.data(), b.vst.data(), sizeof a.vst) == 0 &&
           std::memcmp(a.vsb.data(), b.vsb.data(), sizeof a.vsb) == 0 &&
           std::memcmp(a.rhot.data(), b.rhot.data(), sizeof a.rhot) == 0 &&
           std::memcmp(a.rhob.data(), b.rhob.data(), sizeof a.rhob) == 0;
}

void check_layers_in_range(const layer_model& model) {
    for (int i = 1; i <= model.nl; ++i) {
        for (const float v : {model.vt[i], model.vb[i]}) {
            // A NaN fails both comparisons, so it breaks the rule as well.
            check(v >= min_velocity_kmps && v <= max_velocity_kmps,
                  "every P velocity read lies within 1e-06 to 99.9999 km/s");
        }
        for (const float v : {model.vst[i], model.vsb[i]}) {
            check(v <= max_velocity_kmps, "every S velocity read is at most 99.9999 km/s");
        }
        check(model.dz[i] >= 0.0f && model.dz[i] <= max_thickness_km,
              "every thickness read lies within 0 to the Earth's radius");
    }
}

void check_no_lock_left(std::string_view reader) {
    for (const std::string& name : scratch_entries()) {
        if (name.ends_with("_locked")) {
            std::fprintf(stderr, "fuzz: %.*s left the lock file %s behind\n",
                         static_cast<int>(reader.size()), reader.data(), name.c_str());
            std::abort();
        }
    }
}

void prepare_process() {
    // The directory's string must exist before the handler is registered: exit work runs in
    // reverse order, so the removal still finds the path intact.
    scratch_directory();
    std::atexit(remove_scratch_directory);
    quiet_standard_streams();
}

}  // namespace raykite::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    raykite::fuzz::prepare_process();
    return 0;
}
