// The command-line reader every program shares: options with and without values, operands,
// and the one-line refusals.
#include "core/argument_reader.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/raykite_error.h"

namespace raykite {
namespace {

// What a small program with a flag, a valued option and operands makes of its words.
struct reading {
    bool verbose = false;
    std::vector<std::string> names;  // every --name, in order
    std::vector<std::string> operands;
};

reading read_words(const std::vector<std::string>& words, bool double_dash = false) {
    reading result;
    argument_reader reader("prog", "usage: prog\n");
    reader.flag("--verbose", [&] { result.verbose = true; })
        .flag("-v", [&] { result.verbose = true; })
        .value("--name", [&](const std::string& text) { result.names.push_back(text); })
        .operands([&](const std::string& word) { result.operands.push_back(word); });
    if (double_dash) reader.double_dash_ends_options();
    EXPECT_TRUE(reader.parse(words));
    return result;
}

std::string refusal(const argument_reader& reader, const std::vector<std::string>& words) {
    try {
        reader.parse(words);
    } catch (const raykite_error& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(ArgumentReader, TakesFlagsValuesAndOperandsWhereverTheyStand) {
    struct case_ {
        std::vector<std::string> words;
        bool verbose;
        std::vector<std::string> names;
        std::vector<std::string> operands;
    };
    const std::vector<case_> cases = {
        {{}, false, {}, {}},
        {{"a", "--verbose", "b"}, true, {}, {"a", "b"}},
        {{"-v"}, true, {}, {}},
        {{"--name", "x", "--name=y=z"}, false, {"x", "y=z"}, {}},
        // A value is the next word whatever it looks like, so negative numbers and names
        // starting with a dash pass.
        {{"--name", "-3", "--name", "--verbose"}, false, {"-3", "--verbose"}, {}},
        {{"--name="}, false, {""}, {}},
        // "-" alone is standard input or output: an operand.
        {{"-", "file"}, false, {}, {"-", "file"}},
    };
    for (const case_& c : cases) {
        const reading result = read_words(c.words);
        EXPECT_EQ(result.verbose, c.verbose) << c.words.size();
        EXPECT_EQ(result.names, c.names);
        EXPECT_EQ(result.operands, c.operands);
    }
    const reading after_dashes = read_words({"--", "--verbose", "-v"}, true);
    EXPECT_FALSE(after_dashes.verbose);
    EXPECT_EQ(after_dashes.operands, (std::vector<std::string>{"--verbose", "-v"}));
}

TEST(ArgumentReader, RefusesWithOneLineNamingTheWord) {
    argument_reader reader("prog", "usage: prog\n");
    reader.flag("--flag", [] {}).value("--name", [](const std::string&) {});
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--nmae", "x"}, "unknown option --nmae (see --help)"},
        {{"--nmae=x"}, "unknown option --nmae (see --help)"},
        {{"--name"}, "--name needs a value"},
        {{"--flag=yes"}, "--flag takes no value"},
        {{"file"}, "unexpected argument file (see --help)"},
        // "--" is an unknown option unless the program lets it end the options.
        {{"--"}, "unknown option -- (see --help)"},
    };
    for (const auto& [words, message] : cases) EXPECT_EQ(refusal(reader, words), message);

    argument_reader own("prog", "");
    own.needs_value_hint(" (see --help)")
        .unknown_message([](const std::string& word) { return "unknown argument " + word; })
        .value("--port", [](const std::string&) {});
    EXPECT_EQ(refusal(own, {"--port"}), "--port needs a value (see --help)");
    EXPECT_EQ(refusal(own, {"-x"}), "unknown argument -x");

    // A handler's own refusal passes unchanged.
    argument_reader checking("prog", "");
    checking.value("--n", [](const std::string& text) {
        if (text != "1") throw raykite_error("--n takes 1, not " + text);
    });
    EXPECT_EQ(refusal(checking, {"--n", "2"}), "--n takes 1, not 2");
}

TEST(ArgumentReader, UnknownOptionsCanBeLeftToTheCommand) {
    std::vector<std::string> words;
    double timeout = 0;
    argument_reader reader("prog", "");
    reader.unknown_to_operands()
        .value("--timeout", [&](const std::string& text) { timeout = std::stod(text); })
        .operands([&](const std::string& word) { words.push_back(word); });
    ASSERT_TRUE(reader.parse({"fit", "--json", "--timeout", "9", "-5"}));
    EXPECT_EQ(words, (std::vector<std::string>{"fit", "--json", "-5"}));
    EXPECT_EQ(timeout, 9.0);
}

TEST(ArgumentReader, HelpAndVersionPrintAndStopBeforeAnyHandlerRuns) {
    for (const std::string word : {"--help", "-h", "--version"}) {
        bool handled = false;
        argument_reader reader("prog", "usage: prog [--flag]\n");
        reader.flag("--flag", [&] { handled = true; });
        ::testing::internal::CaptureStdout();
        const bool run = reader.parse({word, "--flag", "--unknown"});
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(run) << word;
        EXPECT_FALSE(handled) << word;
        if (word == "--version") {
            EXPECT_TRUE(std::regex_match(printed, std::regex("prog [0-9]+\\.[0-9]+\\.[0-9]+\n")))
                << printed;
            EXPECT_EQ(printed, version_line("prog") + "\n");
        } else {
            EXPECT_EQ(printed, "usage: prog [--flag]\n");
        }
    }
    // A sub-command's options leave them to the whole line: there -h is unknown.
    argument_reader sub("prog", "");
    sub.without_help_and_version();
    EXPECT_EQ(refusal(sub, {"-h"}), "unknown option -h (see --help)");
    // As a value, "--help" is only a value.
    std::string name;
    argument_reader valued("prog", "usage\n");
    valued.value("-o", [&](const std::string& text) { name = text; });
    EXPECT_TRUE(valued.parse({"-o", "--help"}));
    EXPECT_EQ(name, "--help");
}

}  // namespace
}  // namespace raykite
