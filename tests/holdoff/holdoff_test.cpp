// Runs the real holdoff program and checks its two lines, its status and its pause.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

struct run_result {
    std::string output;
    int status = -1;
    std::chrono::steady_clock::duration elapsed{};
};

run_result run_holdoff(const std::vector<std::string>& arguments) {
    const std::string program = RAYKITE_BINARY_DIR "/holdoff/holdoff";
    run_result result;
    int ends[2];
    if (::pipe(ends) != 0) return result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[0]);
        ::close(ends[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    char buffer[256];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.elapsed = std::chrono::steady_clock::now() - start;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(Holdoff, TwoLinesHalfASecondApartWhateverTheArguments) {
    const std::string expected =
        " sleeping for          500  milliseconds.\n"
        " what a nice nap. Goodbye.\n";
    ASSERT_EQ(expected.find('\n'), 41u);
    ASSERT_EQ(expected.size(), 41u + 1 + 26 + 1);
    const std::vector<std::vector<std::string>> argument_lists = {
        {}, {"5"}, {"--help", "-x", "many words"}};
    for (const auto& arguments : argument_lists) {
        const run_result run = run_holdoff(arguments);
        EXPECT_EQ(run.output, expected) << arguments.size() << " arguments";
        EXPECT_EQ(run.status, 0);
        EXPECT_GE(run.elapsed, std::chrono::milliseconds(500));
    }
}

}  // namespace
