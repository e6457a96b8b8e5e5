// raykite-ctl writes each value so that raykite's field reader reads what was meant, and
// refuses, without posting anything, a value its field cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "exchange/fixed_field.h"
#include "model/strata_table.h"
#include "tests/tools/support/project_fixture.h"

namespace raykite::testing {
namespace {

struct posted_case {
    std::vector<std::string> args;
    std::string file;  // exchange file of the value
    int width;         // its field
    double meant;      // what raykite must read from it
    int number;        // the command number in "option"
};

class ctl_fields : public project_fixture {
  protected:
    void SetUp() override {
        project_fixture::SetUp();
        publish_idle_raykite();
    }
};

TEST_F(ctl_fields, ValuesReadBackAsMeantAndCommandIsPosted) {
    const std::vector<posted_case> cases{
        {{"vtop", "3500"}, "Vtop", 7, 3500.0, 10},
        {{"vtop", "3500.5"}, "Vtop", 7, 3500.5, 10},
        {{"vtop", "0.25"}, "Vtop", 7, 0.25, 10},
        // Within the field's resolution of a tenth, the digits that fit are kept.
        {{"vtop", "3500.123"}, "Vtop", 7, 3500.12, 10},
        {{"vbot", "99999.9"}, "Vbot", 7, 99999.9, 20},
        {{"vtop-below", "5000"}, "Vtop_lower_layer", 7, 5000.0, 11},
        {{"vbot-above", "3000"}, "Vbot_upper_layer", 7, 3000.0, 23},
        {{"factor", "1.1"}, "VbotNtop_factor", 7, 1.1, 68},
        {{"vstep", "100"}, "Vincrement", 5, 100.0, 7},
        {{"vstep", "2.5"}, "Vincrement", 5, 2.5, 7},
        {{"clip", "2.5"}, "clip", 5, 2.5, 9},
        {{"clip", "-1"}, "clip", 5, -1.0, 9},
        {{"thickness", "1200"}, "thickness_m", 5, 1200.0, 142},
        // Five characters cannot hold 12000 with a point in fixed form; the exponent can.
        {{"thickness", "12000"}, "thickness_m", 5, 12000.0, 142},
        {{"thickness-step", "100"}, "thickness_increment_m", 5, 100.0, 15},
    };
    for (const posted_case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        set_exchange_line("change", "no");
        const program_result r = post_no_wait(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string line = exchange_line(c.file);
        EXPECT_NE(line.find('.'), std::string::npos) << line;
        float read = 0.0f;
        ASSERT_TRUE(read_real_field(line, c.width, 1, read)) << line;
        EXPECT_EQ(read, static_cast<float>(c.meant)) << line;
        int number = -1;
        ASSERT_TRUE(read_integer_field(exchange_line("option"), 3, number));
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(exchange_line("change"), "yes");
    }
}

TEST_F(ctl_fields, NumbersAndNamedCommandsGoIntoOption) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"layer", "3"}, "0"},
        {{"send", "13"}, "13"},
        {{"pan", "left"}, "82"},
        {{"pan", "down"}, "81"},
        {{"zoom", "out"}, "86"},
        {{"both-up"}, "42"},
        {{"interface-below-down"}, "61"},
        {{"thicker"}, "141"},
        {{"quit"}, "99"},
    };
    for (const auto& [args, option] : cases) {
        SCOPED_TRACE(args[0]);
        set_exchange_line("change", "no");
        const program_result r = post_no_wait(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(exchange_line("option"), option);
    }
    EXPECT_EQ(exchange_line("layer"), "3");
}

TEST_F(ctl_fields, ValuesThatDoNotFitAreRefusedAndNothingIsPosted) {
    const std::vector<std::vector<std::string>> refused{
        {"vtop", "123456789"},  // eight digits before the point
        {"vtop", "-100"},       // a negative top velocity would end the saved model
        // Velocities at or below zero and negative thicknesses are no layer at all.
        {"vtop", "0"},
        {"vtop-below", "-0"},
        {"vbot", "-100"},
        {"vbot-above", "0"},
        {"thickness", "-500"},
        {"vtop", "fast"},
        {"vtop", "3500m"},
        {"vtop", "nan"},
        {"vtop"},
        {"vtop", "1", "2"},
        {"vbot", "1234567"},
        // The field holds 999999., but the model table shows velocities below 100 km/s only.
        {"vtop", "100000"},
        {"vbot", "500000"},
        {"vtop-below", "999999"},
        {"layer", "100"},
        {"layer", "2.5"},
        {"layer", "-10"},
        {"thickness", "12345"},     // neither 12345. nor an exponent form fits 5 characters
        {"thickness-step", "2.5"},  // whole metres
        {"thickness-step", "3e9"},  // fits the field, but not raykite's 32-bit whole metres
        {"clip", "123456"},
        {"send", "1000"},
        {"send", "4294967395"},  // 2^32 + 99 must not wrap round to 99, the quit
        {"send", "x"},
        {"pan", "sideways"},
        {"zoom"},
        {"redraw", "now"},
        {"teleport"},
    };
    for (const std::vector<std::string>& args : refused) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        const std::string before_vtop = read_file(exchange_file("Vtop"));
        const program_result r = post_no_wait(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("raykite-ctl: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(exchange_line("change"), "no");
        EXPECT_EQ(exchange_line("option"), "80");
        EXPECT_EQ(read_file(exchange_file("Vtop")), before_vtop);
        EXPECT_TRUE(lock_file_names_in(exchange).empty());
    }
}

// The largest velocity a command takes shows in raykite's model table, and the refusal of a
// larger one names the range.
TEST_F(ctl_fields, TheLargestVelocityShowsInTheModelTable) {
    for (const command_spec& command : command_table()) {
        if (command.kind != value_kind::speed) continue;
        SCOPED_TRACE(std::string(command.name));
        const double max_mps = rule_of(command.kind)->max;
        const std::string shown = fixed_8_5(static_cast<float>(max_mps * 0.001));
        EXPECT_EQ(shown.find('*'), std::string::npos) << shown;
        EXPECT_EQ(fixed_8_5(100.0f).find_first_not_of('*'), std::string::npos)
            << "100 km/s is expected not to fit the table";
        set_exchange_line("change", "no");
        const program_result largest = post_no_wait({std::string(command.name), "99999.9"});
        EXPECT_EQ(largest.status, 0) << largest.err;
        const program_result larger = post_no_wait({std::string(command.name), "100000"});
        EXPECT_EQ(larger.status, 1);
        EXPECT_NE(larger.err.find("100000 m/s is outside 0 to 99999.9 m/s"), std::string::npos)
            << larger.err;
    }
}

}  // namespace
}  // namespace raykite::testing
