// The one reader of every raykite program's command line. A program names its options, each
// with the handler that takes it; words that are no option go to the operand handler. Every
// program answers --help (also -h) with its usage text and --version with its name and the
// release, and then does nothing else.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace raykite {

// "PROGRAM RELEASE", the first line of --version.
std::string version_line(const std::string& program);

class argument_reader {
  public:
    argument_reader(std::string program, std::string usage);

    // An option without a value.
    argument_reader& flag(std::string name, std::function<void()> on);
    // An option with a value: the next word (whatever it looks like) or, as "--name=value",
    // the text after the first "=".
    argument_reader& value(std::string name, std::function<void(const std::string&)> on);
    // Words that are not options, in order. Without this handler an operand is refused.
    argument_reader& operands(std::function<void(const std::string&)> on);
    // A word that looks like an option but names none goes to the operands instead of being
    // refused (for a program whose sub-commands read their own options).
    argument_reader& unknown_to_operands();
    // "--" ends the options: every later word is an operand.
    argument_reader& double_dash_ends_options();
    // Replaces the message of an unknown option ("unknown option WORD (see --help)").
    argument_reader& unknown_message(std::function<std::string(const std::string&)> message);
    // Appended to "OPTION needs a value".
    argument_reader& needs_value_hint(std::string hint);
    // Leaves --help and --version to the caller (a sub-command's options).
    argument_reader& without_help_and_version();

    // Reads the words after the program name and calls the handlers. Returns false when it
    // printed the usage or the version (the program then ends with status 0). Throws
    // raykite_error with one line for an unknown option, a missing or unwanted value, and
    // whatever a handler throws.
    bool parse(const std::vector<std::string>& words) const;
    bool parse(int argc, char** argv) const;

  private:
    struct option {
        std::string name;
        bool takes_value = false;
        std::function<void()> on_flag;
        std::function<void(const std::string&)> on_value;
    };
    const option* find(const std::string& name) const;

    std::string program_;
    std::string usage_;
    std::vector<option> options_;
    std::function<void(const std::string&)> on_operand_;
    std::function<std::string(const std::string&)> unknown_message_;
    std::string needs_value_hint_;
    bool unknown_to_operands_ = false;
    bool double_dash_ = false;
    bool help_and_version_ = true;
};

}  // namespace raykite
