// raykite-web started, as a user starts it, in a scratch copy of the example project, with
// the raykite it starts there.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tests/common/programs.h"
#include "tests/common/scratch_directory.h"

namespace raykite::testing {

class running_web {
  public:
    // Copies examples/basic, lets `prepare` change the copy (its folder given), makes its
    // exchange files and starts raykite-web; `ok()` tells whether it printed its address
    // (what it printed is in `problem()` otherwise).
    // `extra` is set on top of the project's environment (PGPLOT_DEV is /null otherwise).
    explicit running_web(const std::function<void(const std::string&)>& prepare = {},
                         const environment& extra = {});
    bool ok() const { return !address.empty(); }
    std::string problem() const;
    // Ends raykite-web with SIGTERM; true when it and its raykite ended cleanly (raykite's
    // last state says it ended).
    bool stop(std::string& why);

    scratch_directory scratch;
    std::string project, address, host, token;
    int port = 0;
    environment env;
    std::unique_ptr<background_program> web;
};

}  // namespace raykite::testing
