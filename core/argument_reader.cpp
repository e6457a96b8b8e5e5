/*
 * Matches command-line words against a table of options and calls each handler as its word is met.
 * The chained setters fill that table and the switches beside it, so they have to run before
 * parse. parse walks the words once, left to right, and looks up options through find. Nothing is
 * collected first: when a later word throws or asks for help, the handlers of earlier words have
 * already run.
 */
#include "core/argument_reader.h"

#include <cstdio>
#include <iostream>

#include "core/raykite_error.h"

#ifndef RAYKITE_VERSION
#error "RAYKITE_VERSION is set by the build"
#endif

namespace raykite {

std::string version_line(const std::string& program) { return program + " " + RAYKITE_VERSION; }

argument_reader::argument_reader(std::string program, std::string usage)
    : program_(std::move(program)), usage_(std::move(usage)) {}

argument_reader& argument_reader::flag(std::string name, std::function<void()> on) {
    // The handler that does not fit takes_value stays empty, and calling an empty std::function
    // throws, so parse tests takes_value before it calls either.
    options_.push_back({std::move(name), false, std::move(on), {}});
    return *this;
}

argument_reader& argument_reader::value(std::string name,
                                        std::function<void(const std::string&)> on) {
    options_.push_back({std::move(name), true, {}, std::move(on)});
    return *this;
}

argument_reader& argument_reader::operands(std::function<void(const std::string&)> on) {
    on_operand_ = std::move(on);
    return *this;
}

argument_reader& argument_reader::unknown_to_operands() {
    unknown_to_operands_ = true;
    return *this;
}

argument_reader& argument_reader::double_dash_ends_options() {
    double_dash_ = true;
    return *this;
}

argument_reader& argument_reader::unknown_message(
    std::function<std::string(const std::string&)> message) {
    unknown_message_ = std::move(message);
    return *this;
}

argument_reader& argument_reader::needs_value_hint(std::string hint) {
    needs_value_hint_ = std::move(hint);
    return *this;
}

argument_reader& argument_reader::without_help_and_version() {
    help_and_version_ = false;
    return *this;
}

// The first option of a name wins, so a second one registered under the same name is never
// reached. The pointer leads into options_ and would dangle once that vector grows.
const argument_reader::option* argument_reader::find(const std::string& name) const {
    for (const option& candidate : options_) {
        if (candidate.name == name) return &candidate;
    }
    return nullptr;
}

bool argument_reader::parse(const std::vector<std::string>& words) const {
    bool only_operands = false;
    auto operand = [&](const std::string& word) {
        if (!on_operand_) throw raykite_error("unexpected argument " + word + " (see --help)");
        on_operand_(word);
    };
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string& word = words[k];
        // "-" alone names standard input or output, as an operand.
        if (only_operands || word.size() < 2 || word[0] != '-') {
            operand(word);
            continue;
        }
        if (double_dash_ && word == "--") {
            only_operands = true;
            continue;
        }
        // Tested before the table, so a handler registered for "-h" is called only after
        // without_help_and_version.
        if (help_and_version_ && (word == "--help" || word == "-h")) {
            std::fputs(usage_.c_str(), stdout);
            std::fflush(stdout);
            return false;
        }
        if (help_and_version_ && word == "--version") {
            std::printf("%s\n", version_line(program_).c_str());
            std::fflush(stdout);
            return false;
        }
        const std::size_t equals = word.find('=');
        // Only words with two dashes are split: "--size=3" becomes the name "--size" and the value
        // "3", while "-s=3" is looked up whole.
        const bool inline_value = equals != std::string::npos && word.starts_with("--");
        const std::string name = inline_value ? word.substr(0, equals) : word;
        const option* known = find(name);
        if (known == nullptr) {
            if (unknown_to_operands_) {
                operand(word);
                continue;
            }
            throw raykite_error(unknown_message_ ? unknown_message_(name)
                                                 : "unknown option " + name + " (see --help)");
        }
        if (!known->takes_value) {
            if (inline_value) throw raykite_error(name + " takes no value");
            known->on_flag();
            continue;
        }
        if (inline_value) {
            known->on_value(word.substr(equals + 1));
            continue;
        }
        if (k + 1 >= words.size()) throw raykite_error(name + " needs a value" + needs_value_hint_);
        // Stepping k past the value keeps the loop from reading it again, so even "--" or "--help"
        // is plain text here.
        known->on_value(words[++k]);
    }
    return true;
}

bool argument_reader::parse(int argc, char** argv) const {
    // With argc 0 both ends are argv, which gives an empty list instead of a range running
    // backwards.
    return parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

}  // namespace raykite
