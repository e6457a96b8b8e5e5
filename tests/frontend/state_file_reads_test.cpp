// The front end reads raykite's state and the exchange files only when they are regular
// files of bounded size: a FIFO, a directory or a huge file in their place is refused at
// once with one line naming it, never waited on and never gathered whole.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/raykite_error.h"
#include "state/live_state.h"
#include "frontend/locked_file.h"
#include "tests/common/child_run.h"
#include "tests/common/exchange_scratch.h"

namespace raykite {
namespace {

using namespace raykite::testing;

void limit_memory() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Gathering a file of 4 GB would then throw instead of succeeding slowly.
    const rlimit memory{1ull << 30, 1ull << 30};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
}

struct unusable_file {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string said;  // after the path
};

const std::vector<unusable_file>& unusable_files() {
    static const std::vector<unusable_file> kinds = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         " is a FIFO, not a regular file"},
        {"directory", [](const std::string& path) { std::filesystem::create_directory(path); },
         " is a directory, not a regular file"},
        {"4 GB file",
         [](const std::string& path) {
             write_file(path, "{");
             std::filesystem::resize_file(path, 4ull << 30);
         },
         " holds 4294967296 bytes"},
    };
    return kinds;
}

TEST(StateFileReads, TheStateIsReadOnlyFromABoundedRegularFile) {
    for (const unusable_file& kind : unusable_files()) {
        scratch_directory scratch;
        kind.make(live_state_path(scratch.path()));
        const std::string answer = run_in_child([&] {
            limit_memory();
            read_live_state(scratch.path());
            return std::string("read");
        });
        EXPECT_EQ(answer, "error: " + live_state_path(scratch.path()) + kind.said +
                              (kind.said.find("bytes") != std::string::npos
                                   ? ", more than the " + std::to_string(live_state_limit_bytes) +
                                         " such a file can hold; it is not read"
                                   : "; it is not read"))
            << kind.name;
    }
}

TEST(StateFileReads, AnExchangeFileIsReadAndWrittenOnlyAsARegularFile) {
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> uses = {
        {"read", [](const std::string& path) { read_first_line_locked(path, deadline_after(3)); }},
        {"write",
         [](const std::string& path) { write_line_locked(path, "yes", deadline_after(3)); }},
    };
    for (const auto& [use, run] : uses) {
        for (const unusable_file& kind : unusable_files()) {
            // A huge file is read by its first line only; a directory fails to open as before.
            if (std::string(kind.name) != "FIFO") continue;
            scratch_directory scratch;
            const std::string path = scratch.file("change");
            kind.make(path);
            const std::string answer = run_in_child([&] {
                run(path);
                return std::string("done");
            });
            EXPECT_EQ(answer.rfind("error: " + path + kind.said, 0), 0u)
                << use << " of a " << kind.name << ": " << answer;
            EXPECT_FALSE(file_exists(path + "_locked")) << use << " of a " << kind.name;
        }
    }
}

}  // namespace
}  // namespace raykite
