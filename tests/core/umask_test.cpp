// The whole-file writer gives a new file its permissions without touching the process's
// umask: the umask is shared by every thread, and a writer that set it to 0 for a moment
// would let another thread's file be created open to everyone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/file_output.h"
#include "tests/common/exchange_scratch.h"

namespace {
std::atomic<int> umask_calls{0};
}  // namespace

// Every call of umask in this program, the writer's included, comes here first.
extern "C" mode_t umask(mode_t mask) noexcept {
    ++umask_calls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace raykite {
namespace {

using testing::scratch_directory;
using testing::write_file;

TEST(FileOutputUmask, NewAndReplacedFilesGetTheirModesAndTheUmaskIsNeverChanged) {
    const mode_t mask = static_cast<mode_t>(::syscall(SYS_umask, 027));
    scratch_directory scratch;
    struct row {
        const char* name;
        unsigned mode;
        bool exists_before;
        unsigned exists_mode;
        unsigned expected;
    };
    const std::vector<row> rows = {
        {"new state", 0600, false, 0, 0600},
        {"new model", 0666, false, 0, 0640},  // the umask 027 applies
        {"new script", 0755, false, 0, 0750},
        {"replaced keeps its own", 0600, true, 0604, 0604},
    };
    for (const row& r : rows) {
        const std::string path = scratch.file(r.name);
        if (r.exists_before) {
            write_file(path, "old");
            ::chmod(path.c_str(), r.exists_mode);
        }
        umask_calls = 0;
        raykite::replace_file(path, "new", r.mode);
        EXPECT_EQ(umask_calls.load(), 0) << r.name << ": the process's umask was changed";
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0) << r.name;
        EXPECT_EQ(status.st_mode & 07777, r.expected) << r.name;
    }
    ::syscall(SYS_umask, mask);
}

}  // namespace
}  // namespace raykite
