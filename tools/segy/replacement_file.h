// A file written under a temporary name beside its target and renamed over it only when
// complete, so that no reader ever sees it half-written.
#pragma once

#include <string>
#include <string_view>

namespace raykite {

class replacement_file {
  public:
    // `mode` for a new file (the umask applies); an existing target keeps its own mode.
    explicit replacement_file(const std::string& target, unsigned mode = 0666);
    ~replacement_file();  // removes the temporary file unless committed
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;

    void write(std::string_view bytes);
    void commit();  // closes and renames over the target

  private:
    [[noreturn]] void fail(const char* what);
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
};

}  // namespace raykite
