// The numbers of a picks line have one form: the page's pick editor (which saves the table
// the server keeps, at the digits the file holds) and the picks-file writers of the tools and
// the survey write the same text for the same table, and every reader reads it back alike.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/raykite_error.h"
#include "interchange/shot_picks.h"
#include "picks/free_form.h"
#include "picks/pick_table.h"
#include "web/pick_editing.h"

namespace raykite {
namespace {

using nlohmann::json;

struct table_row {
    survey_pick pick;
    pick_line_extra extra;
};

json page_table(const std::vector<table_row>& rows) {
    json picks = json::array();
    for (const table_row& r : rows) {
        picks.push_back({{"x_km", r.pick.x_km},
                         {"t_s", r.pick.t_s},
                         {"uncertainty_s", r.pick.uncertainty_s},
                         {"code", r.pick.code},
                         {"shot", r.extra.shot ? json(*r.extra.shot) : json(nullptr)},
                         {"receiver", r.extra.receiver ? json(*r.extra.receiver) : json(nullptr)},
                         {"automatic", r.extra.automatic}});
    }
    return picks;
}

std::string tools_text(const std::vector<table_row>& rows) {
    std::vector<survey_pick> picks;
    std::vector<pick_line_extra> extras;
    for (const table_row& r : rows) {
        picks.push_back(r.pick);
        extras.push_back(r.extra);
    }
    return picks_file_text(picks, extras);
}

TEST(PickLines, ThePageAndThePicksFileWritersWriteAndReadOneTable) {
    const std::vector<table_row> rows = {
        {{0.5, 0.3, 0.01, 1}, {}},
        // A hand pick left of a mid-line shot, with its stations.
        {{-0.02799, 0.02693, 0.00125, 1}, {15, 1, false}},
        // Eight digits fit: all of them are kept.
        {{0.12345678, 1.2345678, 0.0012345679, 2}, {}},
        // Eight digits make 41 columns: seven are written, by both.
        {{-123.45678, 12.345678, 1.2345678e-05, 123456}, {std::nullopt, 4, true}},
        {{999.99999, 99.999999, 0.0005, 3}, {2, 60, true}},
    };
    const json page = page_table(rows);
    const std::string from_tools = tools_text(rows);
    const std::string from_page = web::picks_file_text_of(page);
    EXPECT_EQ(from_page, from_tools);

    const json back_tools = web::picks_text_json(from_tools, "tools");
    EXPECT_EQ(web::picks_text_json(from_page, "page"), back_tools);
    // What the server keeps after an edit is what a save writes and the file then holds.
    EXPECT_EQ(web::picks_as_written(page), back_tools);
    ASSERT_EQ(back_tools.size(), rows.size());
    EXPECT_EQ(back_tools[2]["x_km"].get<double>(), 0.12345678);
    EXPECT_EQ(back_tools[2]["uncertainty_s"].get<double>(), 0.0012345679);
    EXPECT_EQ(back_tools[3]["x_km"].get<double>(), -123.4568);
    EXPECT_EQ(back_tools[3]["uncertainty_s"].get<double>(), 1.234568e-05);
    EXPECT_EQ(back_tools[3]["receiver"], 4);
    EXPECT_EQ(back_tools[1]["shot"], 15);

    // The survey's reader and raykite's own (its 40 columns, in single precision) read the
    // same numbers from either text.
    const pick_table table = parse_pick_table(from_page, "page", default_pick_uncertainty_s);
    ASSERT_EQ(table.picks.size(), rows.size());
    std::istringstream lines(from_tools);
    std::string line;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        ASSERT_TRUE(std::getline(lines, line));
        float x = 0.0f, t = 0.0f;
        ASSERT_TRUE(read_pick_line(line, x, t)) << line;
        EXPECT_EQ(x, static_cast<float>(table.picks[k].x_km)) << line;
        EXPECT_EQ(t, static_cast<float>(table.picks[k].t_s)) << line;
        EXPECT_EQ(table.picks[k].x_km, back_tools[k]["x_km"].get<double>()) << line;
        EXPECT_EQ(table.picks[k].code, rows[k].pick.code) << line;
    }

    // A pick that five digits leave wider than 40 columns is refused by both, naming it.
    const std::vector<table_row> wide = {{{-1.2345678e-100, -1.2345678e-100, 1.2345678e-100, -123456}, {}}};
    EXPECT_THROW(tools_text(wide), raykite_error);
    try {
        web::picks_file_text_of(page_table(wide));
        ADD_FAILURE() << "the page wrote a line raykite cannot read";
    } catch (const raykite_error& refusal) {
        EXPECT_NE(std::string(refusal.what()).find("pick 1"), std::string::npos) << refusal.what();
    }
}

}  // namespace
}  // namespace raykite
