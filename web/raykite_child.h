// The raykite program raykite-web starts in a project and stops again when it ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace raykite::web {

class raykite_child {
  public:
    // Starts `program` with `arguments` in `project_dir` with `answers` on its standard input (the picks
    // file name when the configuration wants picks) and its terminal output in `log_file`.
    // PGPLOT_DEV is passed on as set, and is /null when unset. Throws raykite_error when
    // the program cannot be started.
    raykite_child(const std::string& program, const std::string& project_dir,
                  const std::string& answers, const std::string& log_file,
                  const std::vector<std::string>& arguments = {});
    ~raykite_child();  // stops the program if it still runs
    raykite_child(const raykite_child&) = delete;
    raykite_child& operator=(const raykite_child&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // raykite's exit status once it has ended: -1 when a signal ended it, 127 when it could
    // not be started.
    int status() const { return status_; }
    // Posts the quit command (which saves the model), waits up to `seconds` for raykite to
    // end, then sends it SIGTERM and, if it still runs, SIGKILL.
    void stop(const std::string& exchange_dir, double seconds);

  private:
    bool wait_for_end(double seconds);
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

}  // namespace raykite::web
