// Two processes on one exchange file: a writer that rewrites "Vtop" under its lock as the
// front end does, and take_crest_speed reading it. No read may see a torn or invented value.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "core/text_field.h"
#include "exchange/exchange_files.h"
#include "exchange/locked_transfer.h"
#include "tests/common/exchange_scratch.h"

namespace raykite {
namespace {

using namespace raykite::testing;

constexpr int rewrites = 5000;
constexpr int reads = 5000;
constexpr std::string_view first_value = "  350.0\n";
constexpr std::string_view second_value = "-1234.5\n";

// The writer process: truncates and writes in two pieces, so that an unguarded reader would
// see an empty or half-written line.
[[noreturn]] void rewrite_under_lock(const std::string& path) {
    const std::string lock = lock_path_of(path, exchange_path_width);
    for (int i = 0; i < rewrites; ++i) {
        const std::string_view value = i % 2 == 0 ? second_value : first_value;
        while (take_lock(lock) != 0) {
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0) ::_exit(2);
        const bool written =
            ::write(fd, value.data(), 3) == 3 && ::write(fd, value.data() + 3, value.size() - 3) ==
                                                     static_cast<ssize_t>(value.size() - 3);
        ::close(fd);
        release_lock(lock);
        if (!written) ::_exit(3);
    }
    ::_exit(0);
}

TEST(ExchangeStress, ReaderNeverSeesATornValue) {
    scratch_directory scratch;
    const std::string path = scratch.file("Vtop");
    write_file(path, std::string(first_value));

    std::fflush(stdout);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) rewrite_under_lock(path);

    // take_crest_speed prints a notice at every busy lock; those go nowhere here.
    const int saved_stdout = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    int torn = 0, first = 0, second = 0;
    float example = 0.0f;
    const std::string field = text_field(path, path_width);
    for (int i = 0; i < reads; ++i) {
        float result = -999.0f;  // an unreadable file would leave it so
        take_crest_speed(result, field);
        if (result == 350.0f) {
            ++first;
        } else if (result == -1234.5f) {
            ++second;
        } else {
            ++torn;
            example = result;
        }
    }
    std::fflush(stdout);
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);

    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer failed";
    EXPECT_EQ(torn, 0) << "for example " << example;
    EXPECT_EQ(first + second, reads);
    std::printf(" reads of 350.0: %d, of -1234.5: %d\n", first, second);
    EXPECT_EQ(read_file(path), std::string(first_value));  // the writer's last value
    EXPECT_EQ(lock_files_in(scratch.path()), 0);
}

}  // namespace
}  // namespace raykite
