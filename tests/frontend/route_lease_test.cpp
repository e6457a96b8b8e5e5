// The route lease's line: what reads as a lease, and how it is said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/route_lease.h"

namespace raykite::testing {
namespace {

// Accepted lines are checked for their wording and then for a round trip through the writer;
// refused lines must yield no value.
TEST(RouteLease, LinesReadAsLeasesAndAreSaidWithTheirStep) {
    struct row {
        std::string line;
        bool lease;
        std::string said;  // route_lease_text
    };
    // The last two numbers are the step and the step count: 0 of 6 is before the first step, 0 of
    // 0 still being planned, and 7 of 6 is refused. A space inside the program's name shifts the
    // later fields, so that line fails too.
    const std::vector<row> rows = {
        {"raykite-web 4242 1799109218.155 a1b2 c0ffee undo 2 6", true,
         "raykite-web's undo, step 2 of 6 (process 4242)"},
        {"raykite-ctl 17 1799109218.155 a1b2 c0ffee fit 0 6", true,
         "raykite-ctl's fit, before the first of its 6 steps (process 17)"},
        {"raykite-ctl 17 1799109218 a1b2 c0ffee restore 0 0", true,
         "raykite-ctl's restore, being planned (process 17)"},
        {"", false, ""},
        {"raykite-web 4242 1799109218.155 a1b2 c0ffee undo 7 6", false, ""},
        {"raykite-web 0 1799109218.155 a1b2 c0ffee undo 2 6", false, ""},
        {"raykite-web 4242 soon a1b2 c0ffee undo 2 6", false, ""},
        {"raykite-web 4242 1799109218.155 a1b2 c0ffee undo 2", false, ""},
        {"raykite-web 4242 1799109218.155 a1b2 c0ffee undo 2 6 more", false, ""},
        {"raykite web 4242 1799109218.155 a1b2 c0ffee undo 2 6", false, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        const std::optional<route_lease_note> note = parse_route_lease(r.line);
        ASSERT_EQ(note.has_value(), r.lease);
        if (!note) continue;
        EXPECT_EQ(route_lease_text(*note), r.said);
        // The note is written out and read back. The lease and instance are compared separately
        // because the spoken text shows neither, so a loss there would otherwise pass unnoticed.
        const std::optional<route_lease_note> again = parse_route_lease(route_lease_line(*note));
        ASSERT_TRUE(again);
        EXPECT_EQ(route_lease_text(*again), r.said);
        EXPECT_EQ(again->lease, note->lease);
        EXPECT_EQ(again->instance, note->instance);
    }
}

}  // namespace
}  // namespace raykite::testing
