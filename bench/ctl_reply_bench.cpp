// The time from a command posted with raykite-ctl to raykite-ctl returning with raykite's
// reply, against the real raykite polling every 250 ms in a scratch project. Back to back:
// each raykite-ctl starts as the previous one returns, so it also waits out the settle time
// after raykite took the previous command, and falls into step with raykite's polling.
// After a pause: raykite has been idle for half a second or more, the pause varying so that
// the posts fall at every point of raykite's polling period; only the wait for raykite's
// next look, the command and the reply are timed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Starts `program` with `args`, standard output and error to /dev/null; its process id.
pid_t spawn(const std::string& program, const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

int run(const std::string& program, const std::vector<std::string>& args) {
    int status = 0;
    ::waitpid(spawn(program, args), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string ctl = std::string(RAYKITE_BINARY_DIR) + "/tools/raykite-ctl";

// A scratch project with raykite running in it, for the life of the benchmark.
class running_project {
  public:
    running_project() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "raykite-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
        root_ = pattern;
        const std::string project = root_ + "/project";
        ::setenv("RAYKITE", project.c_str(), 1);
        ::setenv("RAYKITE_INVISIBLE", (project + "/.raykite").c_str(), 1);
        ::setenv("PGPLOT_DEV", "/null", 1);
        ::setenv("DISPLAY", "", 1);
        if (run(ctl, {"init", project}) != 0) throw std::runtime_error("init failed");
        std::filesystem::current_path(project);
        raykite_ = spawn(std::string(RAYKITE_BINARY_DIR) + "/driver/raykite", {});
        if (run(ctl, {"--timeout", "60", "wait"}) != 0) throw std::runtime_error("no raykite");
    }
    ~running_project() {
        run(ctl, {"--timeout", "60", "quit"});
        ::kill(raykite_, SIGKILL);
        ::waitpid(raykite_, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

  private:
    std::string root_;
    pid_t raykite_ = -1;
};

// `pause` before each command, plus a share of the polling period that changes every time
// when `vary` is set.
void time_replies(benchmark::State& bench, std::chrono::milliseconds pause, bool vary) {
    static running_project project;
    static int value = 2000;
    for (auto _ : bench) {
        // 97 ms and the 250 ms period have no common divisor: the offsets cover the period.
        const auto offset = std::chrono::milliseconds(vary ? (value * 97) % 250 : 0);
        std::this_thread::sleep_for(pause + offset);
        const auto start = std::chrono::steady_clock::now();
        const int status = run(ctl, {"--timeout", "60", "vtop", std::to_string(++value)});
        const auto end = std::chrono::steady_clock::now();
        if (status != 0) {
            bench.SkipWithError("raykite-ctl failed");
            return;
        }
        bench.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_reply_back_to_back(benchmark::State& bench) {
    time_replies(bench, std::chrono::milliseconds(0), false);
}
void BM_reply_after_a_pause(benchmark::State& bench) {
    time_replies(bench, std::chrono::milliseconds(500), true);
}

BENCHMARK(BM_reply_back_to_back)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(40)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reply_after_a_pause)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(40)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
