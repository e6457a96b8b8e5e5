// Whole-file output, the one way raykite and its tools write a file: the contents go to a
// temporary file beside the target, are flushed to disk, and only then take the target's
// name. No reader ever sees a half-written file, and a failed write leaves the old file as
// it was. Failures throw raykite_error naming the file and the fault.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace raykite {

class replacement_file {
  public:
    // `mode` is the permission of a new file (the umask applies); a replaced file keeps its
    // own.
    explicit replacement_file(const std::string& target, unsigned mode = 0666);
    ~replacement_file();  // removes the temporary file unless it was put in place
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;

    void write(std::string_view bytes);
    // Renames the complete file over the target.
    void commit();
    // Gives the complete file the target's name only when no file has that name; returns
    // false, and leaves the existing file untouched, when one does.
    bool commit_as_new();

  private:
    void finish();
    [[noreturn]] void fail(std::string_view what, int error);
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
};

// `bytes` as the whole new contents of `path`.
void replace_file(const std::string& path, std::string_view bytes, unsigned mode = 0666);

// Removes the temporary files a writer of `target` left behind when it was killed before
// its rename (the names this writer gives them, ".NAME.partial-XXXXXX" beside the target,
// and no other); returns their paths. A writer of the same file running at that moment loses its
// temporary file and reports its write as failed; nothing is half-written.
std::vector<std::string> remove_leftover_temporaries(const std::string& target);

// Creates `path`, which must not exist yet, holding `bytes`; an existing file is refused
// and left untouched.
void create_new_file(const std::string& path, std::string_view bytes);

}  // namespace raykite
