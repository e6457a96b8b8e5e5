/*
 * Finds the project directory and the exchange directory from the environment, with the working
 * directory and its .raykite as fallbacks. Looking up the exchange directory also creates it if
 * needed and checks its type, owner and mode, so even a plain query can write to disk or throw.
 * Callers get both paths trimmed as a project_directories, or one path as a blank-padded field
 * from project_config.
 */
#include "config/project_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "config/project_directories.h"
#include "core/raykite_error.h"
#include "core/text_field.h"

namespace raykite {
namespace {

// The value of an environment variable; unset and empty alike give nothing.
std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string(value);
}

std::string working_directory() {
    char buffer[PATH_MAX + 1];
    // getcwd can fail, for instance when the directory has been removed, and there is then no
    // project to fall back on.
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        throw raykite_error("cannot determine the working directory: " +
                            std::string(std::strerror(errno)));
    }
    return buffer;
}

std::string project_directory() {
    const std::string configured = environment_value("RAYKITE");
    return configured.empty() ? working_directory() : configured;
}

std::string exchange_directory(const std::string& project) {
    std::string directory = environment_value("RAYKITE_INVISIBLE");
    // The project path is trimmed before the name is added, since padding blanks would otherwise
    // end up in the middle of the path.
    if (directory.empty()) directory = std::string(trimmed(project)) + "/.raykite";
    // Only the last component is made.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        throw raykite_error("cannot create the exchange directory " + directory + ": " +
                            std::strerror(errno));
    }
    // EEXIST says only that the name is taken, perhaps by a file or by another user's directory,
    // so the check runs whether or not mkdir made anything. A directory just made with mode 0700
    // has no write bits for others to object to.
    check_exchange_directory(directory);
    return directory;
}

// A cut directory would silently send the model files somewhere else.
void check_width(std::string_view name, const std::string& found, std::size_t width) {
    if (found.size() > width) {
        throw raykite_error("directory for " + std::string(name) + " is longer than the " +
                            std::to_string(width) + " characters of its field: " + found);
    }
}

// The widths are measured before trimming, so blanks at the end of a path count towards its limit.
project_directories checked(const std::string& project, const std::string& exchange) {
    check_width("RAYKITE", project, path_width);
    check_width("RAYKITE_INVISIBLE", exchange, path_width);
    return {std::string(trimmed(project)), std::string(trimmed(exchange))};
}

}  // namespace

void check_exchange_directory(const std::string& directory) {
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        throw raykite_error("cannot use the exchange directory " + directory + ": " +
                            std::strerror(errno));
    }
    if (!S_ISDIR(status.st_mode)) {
        throw raykite_error("the exchange directory " + directory + " is not a directory");
    }
    // The effective user is compared, because that is the identity under which the process creates
    // its files.
    const uid_t user = ::geteuid();
    if (status.st_uid != user) {
        throw raykite_error("the exchange directory " + directory + " belongs to user " +
                            std::to_string(status.st_uid) + ", not to the user running this (" +
                            std::to_string(user) + "); use a directory of your own (set " +
                            "RAYKITE_INVISIBLE) or take it over with 'chown " +
                            std::to_string(user) + " " + directory + "'");
    }
    // Only the write bits matter: 0700 and 0755 pass, while 0775 is refused because its group may
    // write.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw raykite_error("the exchange directory " + directory +
                            " is writable by group or others, who could replace its files; "
                            "make it private with 'chmod go-w " +
                            directory + "'");
    }
}

project_directories find_project_directories() {
    const std::string project = project_directory();
    // The project's length is checked before the exchange directory is made inside it.
    check_width("RAYKITE", project, path_width);
    return checked(project, exchange_directory(project));
}

project_directories find_existing_project_directories() {
    const std::string project = project_directory();
    struct stat status {};
    // This test comes before the lookup below, which would otherwise create an exchange directory
    // inside a place that is no project.
    if (::stat((project + "/raykite.config").c_str(), &status) != 0) {
        throw raykite_error(project +
                            " holds no raykite.config: not a raykite project (make one with "
                            "'raykite-ctl init')");
    }
    return find_project_directories();
}

// The argument takes the place of RAYKITE, but RAYKITE_INVISIBLE, when set, still decides the
// exchange directory.
project_directories project_directories_in(const std::filesystem::path& project) {
    check_width("RAYKITE", project.string(), path_width);
    return checked(project.string(), exchange_directory(project.string()));
}

// Read from the environment at every call, so the answer costs a lookup and stays the same
// for the whole run without any state kept here.
void project_config(const std::string& key, std::string& directory) {
    // The key does two jobs: trimmed, it names the directory wanted, and its full length is the
    // width of the result. A bare "RAYKITE" therefore has room for a path of only 7 characters, so
    // callers pad the key to the width they need.
    const std::string_view name = trimmed(key);
    std::string found;
    if (name == "RAYKITE") {
        found = project_directory();
    } else if (name == "RAYKITE_INVISIBLE") {
        found = exchange_directory(project_directory());
    }
    // An unknown key leaves `found` empty, which passes this check and gives a field of blanks,
    // not an error.
    check_width(name, found, key.size());
    directory = text_field(found, key.size());
}

}  // namespace raykite
