// The route lease: while one front end posts a route (a fit's values, an undo, a redo, a
// restore), no other front end posts into it. The lease is the exchange file "route", one
// line under its lock like every exchange file:
//   "HOLDER PID TAKEN_UNIX_S INSTANCE LEASE KIND STEP OF"
// front end HOLDER (process PID, holding it since TAKEN_UNIX_S) runs route KIND, posted to
// raykite INSTANCE under the token LEASE, and has posted step STEP of OF (0 of 0 while it
// plans); an empty line: no route runs. Every front end honours it: a single command or
// another route waits for it up to its timeout, then is refused with one line naming the
// holder ("raykite-web's undo, step 2 of 6"). A lease whose holder has gone, or whose
// raykite has gone, is cleared by the next front end that looks, with one line saying so.
//
// The holder keeps the model raykite held before the route in the project as
// route_before_file_name, so that a route cut short can be gone back on
// ('raykite-ctl restore FILE').
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/post_note.h"
#include "model/layer_model.h"
#include "state/live_state.h"

namespace raykite {

inline constexpr std::string_view route_lease_file_name = "route";
inline constexpr std::string_view route_before_file_name = "raykite-before-route.out";

struct route_lease_note {
    std::string holder;
    long pid = 0;
    double taken_unix_s = 0.0;
    std::string instance;
    std::string lease;
    std::string kind;
    int step = 0;
    int of = 0;
};

// The note of `line`; nothing for an empty line or one this protocol does not write.
std::optional<route_lease_note> parse_route_lease(std::string_view line);
std::string route_lease_line(const route_lease_note& note);
// "raykite-web's undo, step 2 of 6 (process 123)"; "..., being planned" before its first.
std::string route_lease_text(const route_lease_note& note);

// Whether the lease's holder and the raykite it posts to still run; a reason when not.
std::optional<std::string> route_lease_gone(const route_lease_note& note,
                                            const std::string& exchange_dir);

// The route in the way of a post, looked at (and a lease of a gone holder cleared) in one
// hold of the lease's lock: the running route's note, or nothing when the lease is free or
// is `own` (the token of the route whose step is posted). Throws raykite_error when `own`
// is given but no longer holds the lease. The lines say what was cleared.
struct route_check {
    std::optional<route_lease_note> holder;
    std::vector<std::string> notes;
};
route_check route_in_way(const std::string& exchange_dir, const std::string& own);

// The refusal of a post or a route while `holder`'s route runs.
std::string route_busy_message(const route_lease_note& holder);

// A route lease held by this process.
class route_lease {
  public:
    // Takes the lease in the exchange directory for route `kind` of front end `holder`,
    // waiting up to `timeout_seconds` for another route to end, and then until raykite has
    // carried out every command posted before (so the route is planned from the model
    // raykite will hold). Throws raykite_error when no raykite runs in the project, or
    // (conflict) naming the holder when another route holds it all along.
    route_lease(const std::string& project_dir, const std::string& exchange_dir,
                std::string holder, std::string kind, double timeout_seconds);
    ~route_lease();  // releases the lease when it still holds it; never throws
    route_lease(const route_lease&) = delete;
    route_lease& operator=(const route_lease&) = delete;

    // What was cleared while it was taken (a lease of a gone holder), one line each.
    const std::vector<std::string>& notes() const { return notes_; }
    const std::string& project_dir() const { return project_dir_; }
    const std::string& exchange_dir() const { return exchange_dir_; }
    const std::string& holder() const { return note_.holder; }
    const std::string& kind() const { return note_.kind; }
    // The lease's token, which raykite repeats in the live state of each step's command.
    const std::string& token() const { return note_.lease; }
    // The path of the model before the route (route_before_file_name in the project).
    std::string before_file() const;

    // The route is planned: `steps` commands from `before`, the model raykite holds, which
    // is kept in before_file().
    void begin(int steps, const layer_model& before);
    const layer_model& before() const { return before_; }
    // Notes step `step` in the lease; its place for the command's post note. Throws
    // raykite_error when another front end has cleared the lease meanwhile.
    route_step step(int step);
    // Gives the lease back when this route still holds it.
    void release();

  private:
    std::string project_dir_;
    std::string exchange_dir_;
    route_lease_note note_;
    layer_model before_;
    bool held_ = false;
    std::vector<std::string> notes_;
};

// The model in the project's model file raykite saves (raykite.out), named among the
// models of a route cut short: "the model before the route", "the model after step 2 of
// 6", "the model after the whole route", or what it differs in from the model before.
// `after` holds the model after each step carried out, in order; `steps` is the route's
// length.
std::string route_disk_report(const route_lease& lease, const std::vector<layer_model>& after,
                              int steps);

}  // namespace raykite
