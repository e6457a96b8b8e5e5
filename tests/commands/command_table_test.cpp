// The command table against itself and against the README's table of front-end commands.
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/fixed_field.h"
#include "exchange/value_file_reader.h"

namespace raykite {
namespace {

// The front end plans routes with command identities; each must have its row.
TEST(CommandTable, EveryCommandIdentityHasItsRow) {
    // Walks the identities as whole numbers from 0, so they must be consecutive. One placed after
    // thickness is not reached unless this bound moves with it.
    for (int k = 0; k <= static_cast<int>(command_id::thickness); ++k) {
        const auto id = static_cast<command_id>(k);
        EXPECT_EQ(command_of(id).id, id) << k;
    }
}

TEST(CommandTable, NamesAndNumbersAreUniqueAndEveryValueHasAFieldThatHoldsItsNeutralValue) {
    std::set<std::string_view> names;
    std::set<int> numbers;
    for (const command_spec& c : command_table()) {
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
        EXPECT_TRUE(numbers.insert(c.number).second) << c.number;
        // Both lookups are compared by address: they must return the table's own row, not an equal
        // copy.
        EXPECT_EQ(command_numbered(c.number), &c);
        EXPECT_EQ(find_command(c.name), &c);
        // A command has a value file, a field width and a neutral value together, or none of the
        // three.
        const bool has_value = c.kind != value_kind::none;
        EXPECT_EQ(!c.value_file.empty(), has_value) << c.name;
        EXPECT_EQ(c.field_width > 0, has_value) << c.name;
        EXPECT_EQ(!c.neutral_value.empty(), has_value) << c.name;
        if (!has_value) continue;
        if (c.kind == value_kind::layer) {
            int value = -1;
            EXPECT_TRUE(read_integer_field(c.neutral_value, c.field_width, value)) << c.name;
        } else {
            float value = -1.0f;
            EXPECT_TRUE(read_real_field(c.neutral_value, c.field_width, c.decimals, value))
                << c.name;
            // The length is checked as well as the read, so that the whole neutral text fits the
            // field.
            EXPECT_LE(c.neutral_value.size(), static_cast<std::size_t>(c.field_width)) << c.name;
        }
    }
    EXPECT_EQ(command_numbered(1000), nullptr);
    EXPECT_EQ(find_command("no such command"), nullptr);
}

// What a front end writes for a command is what raykite's reader of that file takes.
TEST(CommandTable, EveryValueFileHasARaykiteReaderOfTheSameField) {
    // The return type is spelled out because the two returns, a pointer and nullptr, would not
    // deduce to one type.
    const auto reader_of = [](std::string_view file) -> const value_file_rule* {
        for (const value_file_rule& rule : value_file_rules()) {
            if (rule.file == file) return &rule;
        }
        return nullptr;
    };
    for (const command_spec& c : command_table()) {
        if (c.value_file.empty()) continue;
        const value_file_rule* rule = reader_of(c.value_file);
        ASSERT_NE(rule, nullptr) << c.value_file;
        EXPECT_EQ(rule->width, c.field_width) << c.value_file;
        switch (c.kind) {
            case value_kind::layer:
                EXPECT_EQ(rule->field, value_field::integer) << c.value_file;
                break;
            case value_kind::whole_metres:
                EXPECT_EQ(rule->field, value_field::whole_metres) << c.value_file;
                EXPECT_EQ(c.decimals, 1) << c.value_file;
                break;
            // Every other kind that names a value file must be read as a real. Kind none does not
            // get here, since its empty file name is skipped above.
            default:
                EXPECT_EQ(rule->field, value_field::real) << c.value_file;
                EXPECT_EQ(c.decimals, 1) << c.value_file;
        }
    }
    // The option file is checked apart from the loop, its width against option_field_width and not
    // a table row.
    ASSERT_NE(reader_of("option"), nullptr);
    EXPECT_EQ(reader_of("option")->width, option_field_width);
}

// The names of one cell of the README's table: every `...` in it without the value's
// placeholder (the upper-case words); "-up" after "interface-above-down" is
// "interface-above-up".
std::vector<std::string> names_in(const std::string& cell) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while ((at = cell.find('`', at)) != std::string::npos) {
        const std::size_t end = cell.find('`', at + 1);
        std::string text = cell.substr(at + 1, end - at - 1);
        at = end + 1;
        std::istringstream words(text);
        std::string word, name;
        while (words >> word) {
            if (std::isupper(static_cast<unsigned char>(word[0]))) break;
            name += (name.empty() ? "" : " ") + word;
        }
        // The previous name is cut before its last hyphen: "interface-above-down" leaves
        // "interface-above", and "-up" is added. That name was stored in full, so a further short
        // form after it would work too.
        if (name.starts_with("-") && !names.empty()) {
            const std::string& previous = names.back();
            name = previous.substr(0, previous.rfind('-')) + name;
        }
        names.push_back(name);
    }
    return names;
}

// Starts behind the row's leading bar and closes a cell at each later one, so "| a | 3 |  |" gives
// "a", "3" and "". Text after the last bar is dropped.
std::vector<std::string> cells_of(const std::string& row) {
    std::vector<std::string> cells;
    std::size_t at = 1;
    for (std::size_t bar; (bar = row.find('|', at)) != std::string::npos; at = bar + 1) {
        std::string cell = row.substr(at, bar - at);
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        // A blank cell has no first non-space character, and substr from npos would throw, so it
        // becomes "" here.
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return cells;
}

// Checks both directions: each name in the README must be found in the table, and the counts in
// listed then show that each table row was named.
TEST(CommandTable, TheReadmeListsEveryCommandWithItsNumberAndValueFile) {
    std::ifstream readme(std::string(RAYKITE_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme) << "README.md not found";
    std::string line;
    while (std::getline(readme, line) && !line.starts_with("| Command | Number | Value file |")) {
    }
    ASSERT_FALSE(readme.eof()) << "the README has no command table";
    std::getline(readme, line);  // the rule under the header
    std::map<std::string, int> listed;
    while (std::getline(readme, line) && line.starts_with("|")) {
        const std::vector<std::string> cells = cells_of(line);
        ASSERT_GE(cells.size(), 3u) << line;
        // Must come before the numbers are read, as std::stoi throws on "N".
        if (cells[1] == "N") continue;  // `send N`, raykite-ctl's own
        const std::vector<std::string> names = names_in(cells[0]);
        std::vector<int> numbers;
        std::istringstream number_list(cells[1]);
        // "3, 4" splits into "3" and " 4"; std::stoi skips the leading space. The k-th number
        // belongs to the k-th name of the first cell.
        for (std::string n; std::getline(number_list, n, ',');) numbers.push_back(std::stoi(n));
        ASSERT_EQ(names.size(), numbers.size()) << line;
        std::string file = cells[2];
        if (!file.empty()) file = file.substr(1, file.size() - 2);  // without the backquotes
        for (std::size_t k = 0; k < names.size(); ++k) {
            const command_spec* command = find_command(names[k]);
            ASSERT_NE(command, nullptr) << "the README names " << names[k];
            EXPECT_EQ(command->number, numbers[k]) << names[k];
            EXPECT_EQ(command->value_file, file) << names[k];
            ++listed[names[k]];
        }
    }
    for (const command_spec& c : command_table()) {
        // A command the README leaves out counts 0 and one it lists twice counts 2, so both fail.
        EXPECT_EQ(listed[std::string(c.name)], 1) << c.name << " in the README's table";
    }
}

}  // namespace
}  // namespace raykite
