// The "post" note: what each line reads as, a route's step included, and that every note
// written reads back as itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/post_note.h"

namespace raykite::testing {
namespace {

// Runs a table of lines through parse_post_note and compares the kind, the token and whether a
// route came with it. Each line that gives a note is then written by post_note_line and parsed
// again, so reader and writer are checked against each other. A last parse looks at the instance,
// the lease and the step's text, which the table leaves out.
TEST(PostNote, LinesReadAsTheirNotesAndAnythingElseAsNone) {
    using kind = post_note::kind;
    struct row {
        std::string line;
        kind what;
        std::string token;
        bool route;
    };
    // Step 6 of 6 is accepted while 7 of 6 and 0 of 6 are not, so a step runs from 1 to the
    // route's count. A refused line must also leave the token empty, even where a well-formed 9f8e
    // came before the bad part.
    const std::vector<row> rows = {
        {"for a1b2 9f8e", kind::pending, "9f8e", false},
        {"for a1b2 9f8e route raykite-web undo 2 6 c0ffee", kind::pending, "9f8e", true},
        {"for a1b2 9f8e route raykite-web undo 6 6 c0ffee\r", kind::pending, "9f8e", true},
        {"taken 9f8e", kind::taken, "9f8e", false},
        {"unpublished 9f8e: No space left on device", kind::unpublished, "9f8e", false},
        // A route part that is not whole, or says a step beyond the route, is no note.
        {"for a1b2 9f8e route raykite-web undo 7 6 c0ffee", kind::none, "", false},
        {"for a1b2 9f8e route raykite-web undo 0 6 c0ffee", kind::none, "", false},
        {"for a1b2 9f8e route raykite-web undo 2 6", kind::none, "", false},
        {"for a1b2 9f8e route raykite-web undo two 6 c0ffee", kind::none, "", false},
        {"for a1b2 9f8e route raykite-web undo 2 6 c0ffee more", kind::none, "", false},
        {"for a1b2 9f8e extra", kind::none, "", false},
        {"for a1b2 9f8e route raykite/web undo 2 6 c0ffee", kind::none, "", false},
        {"", kind::none, "", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        const post_note note = parse_post_note(r.line);
        EXPECT_EQ(note.what, r.what);
        EXPECT_EQ(note.token, r.token);
        EXPECT_EQ(note.route.has_value(), r.route);
        // The parsed fields are compared, not the text, so the row ending in a carriage return
        // need not get it back.
        if (note.what != kind::none) {
            const post_note again = parse_post_note(post_note_line(note));
            EXPECT_EQ(again.what, note.what);
            EXPECT_EQ(again.token, note.token);
            EXPECT_EQ(again.route.has_value(), note.route.has_value());
        }
    }
    const post_note step = parse_post_note("for a1b2 9f8e route raykite-web undo 2 6 c0ffee");
    ASSERT_TRUE(step.route);
    EXPECT_EQ(step.instance, "a1b2");
    EXPECT_EQ(step.route->lease, "c0ffee");
    EXPECT_EQ(route_step_text(*step.route), "raykite-web's undo, step 2 of 6");
}

}  // namespace
}  // namespace raykite::testing
