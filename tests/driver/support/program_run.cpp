#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "test_project.h"

namespace raykite::testing {

program_run::program_run(const std::filesystem::path& project,
                         const std::filesystem::path& exchange, const std::string& pgplot_device,
                         const std::filesystem::path& stdin_file,
                         const std::filesystem::path& output_dir,
                         const std::filesystem::path& working_dir)
    : out_(output_dir / "stdout.txt"), err_(output_dir / "stderr.txt") {
    const std::string program = std::string(RAYKITE_BINARY_DIR) + "/driver/raykite";
    const std::string env_project = "RAYKITE=" + project.string();
    const std::string env_exchange = "RAYKITE_INVISIBLE=" + exchange.string();
    const std::string env_device = "PGPLOT_DEV=" + pgplot_device;
    // PGPLOT finds its font file through PGPLOT_DIR when the test's environment sets it.
    const char* pgplot_dir = std::getenv("PGPLOT_DIR");
    const std::string env_dir = std::string("PGPLOT_DIR=") + (pgplot_dir ? pgplot_dir : "");
    std::vector<char*> envp = {const_cast<char*>(env_project.c_str()),
                               const_cast<char*>(env_exchange.c_str()),
                               const_cast<char*>(env_device.c_str())};
    if (pgplot_dir != nullptr) envp.push_back(const_cast<char*>(env_dir.c_str()));
    envp.push_back(nullptr);
    const std::string input = stdin_file.string();
    const std::string output = out_.string();
    const std::string error = err_.string();
    const std::string cwd = working_dir.string();
    pid_ = ::fork();
    if (pid_ == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open(output.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        const int err = ::open(error.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
}

program_run::~program_run() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

int program_run::wait_for_exit() {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return -1;  // stopped by the destructor
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string program_run::standard_output() const { return read_file(out_); }
std::string program_run::standard_error() const { return read_file(err_); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace raykite::testing
