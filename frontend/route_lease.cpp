/*
 * Lets one front end's route, a run of several commands, keep other routes out while it posts. The
 * lease is one line in a file of the exchange directory, checked and rewritten in one hold of that
 * file's lock; the random lease word in it tells an owner its own line. A route constructs the
 * lease, which also waits out the command posted before it, then calls begin with its step count
 * and starting model, then step, and gives the line back through release or the destructor. A line
 * whose front end or raykite has gone is cleared by a later look, with a report on the models left
 * behind.
 */
#include "frontend/route_lease.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <thread>

#include "core/raykite_error.h"
#include "core/terminal.h"
#include "core/unix_time.h"
#include "frontend/locked_file.h"
#include "frontend/model_route.h"
#include "frontend/post_command.h"
#include "frontend/raykite_process.h"
#include "model/model_file.h"

namespace raykite {
namespace {

// How long a waiting front end sleeps between two looks at the lease, outside the posting
// turn, so that the route's own steps get through meanwhile.
constexpr auto lease_look_interval = std::chrono::milliseconds(20);

std::string lease_path(const std::string& exchange_dir) {
    return exchange_dir + "/" + std::string(route_lease_file_name);
}

std::string disk_model_path(const std::string& project_dir) { return project_dir + "/raykite.out"; }

std::string before_path(const std::string& project_dir) {
    return project_dir + "/" + std::string(route_before_file_name);
}

// The whole word must be a number: "12" gives 12, while "12x", " 12" and an empty word give
// nothing, as does a value out of range for Number.
template <class Number>
std::optional<Number> number_of(std::string_view word) {
    Number value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// Splits at every single blank, so "a  b" gives "a", "" and "b", but one blank at the end adds no
// word. The views point into the text of `line`, which must outlive them.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const auto end = line.find(' ');
        words.push_back(line.substr(0, end));
        if (end == std::string_view::npos) break;
        line.remove_prefix(end + 1);
    }
    return words;
}

bool same_model(const layer_model& a, const layer_model& b) {
    return model_differences(a, b).empty();
}

// `model` named among the models of the route `kind` of `steps` steps.
std::string model_name(const layer_model& model, const layer_model& before,
                       const std::vector<layer_model>& after, int steps, const std::string& kind) {
    // Tested first, so a step that leads back to the starting model is named as that model. It
    // also means that model_differences has at least one entry when the last return takes its
    // front().
    if (same_model(model, before)) return "the model before the " + kind;
    // From the latest step down, so that of two steps with equal models the later one is named.
    // after[k - 1] is the model after step k; a route stopped early may hand in fewer models than
    // `steps`, and then none is called the whole route's.
    for (std::size_t k = after.size(); k > 0; --k) {
        if (!same_model(model, after[k - 1])) continue;
        if (static_cast<int>(k) == steps) return "the model after the whole " + kind;
        return "the model after step " + std::to_string(k) + " of " + std::to_string(steps) +
               " of the " + kind;
    }
    // Every layer change of the route saves the model of a step before it: a model on disk
    // that is none of them was saved before the route, at raykite's last layer change.
    return "none of the " + kind + "'s models but one saved before it, at raykite's last "
           "layer change (" + model_differences(model, before).front() + " of the model before the " +
           kind + ")";
}

// "is the model before it", or what `model` differs in from it.
std::string against_before(const layer_model& model, const layer_model& before) {
    const std::vector<std::string> differences = model_differences(model, before);
    if (differences.empty()) return "is the model before it";
    return "is not the model before it (" + differences.front() + ")";
}

// What a lease of a gone holder leaves on disk and in raykite, said when it is cleared.
std::string gone_route_disk(const route_lease_note& note, const std::string& exchange_dir) {
    // The count stays 0 in the line until begin has saved the starting model, so there is nothing
    // of this route to compare with yet.
    if (note.of == 0) return "it had posted nothing";
    std::optional<live_state> state;
    try {
        state = read_live_state(exchange_dir);
    } catch (const raykite_error&) {
    }
    if (!state) return "its model before it is not found (no state in " + exchange_dir + ")";
    const std::string before = before_path(state->project_dir);
    const std::string disk = disk_model_path(state->project_dir);
    layer_model kept;
    try {
        // Both comparisons below are made against this kept model, so without it the report ends
        // here. A model on disk that cannot be read is only noted, and raykite's model is still
        // compared.
        read_model_file(before, kept);
    } catch (const raykite_error& error) {
        return std::string("no model before it is kept: ") + error.what();
    }
    std::string said;
    try {
        layer_model saved;
        read_model_file(disk, saved);
        said = "the model on disk (" + disk + ") " + against_before(saved, kept);
    } catch (const raykite_error& error) {
        said = std::string("the model on disk cannot be read: ") + error.what();
    }
    said += std::string("; ") +
            (process_alive(state->pid, state->started_unix_s) && !state->ended
                 ? "the model raykite holds "
                 : "the model of raykite's last state ") +
            against_before(state->model, kept);
    return said + "; the model before it is kept in " + before + ": go back to it with " +
           "'raykite-ctl restore " + before + "'";
}

// One look at the lease in one hold of its lock: a lease of a gone holder is cleared (a
// line in `notes`), the note `take` written when the lease is free. The running route's
// note comes back, or nothing when the lease is free or is `own`.
route_check look_at_lease(const std::string& exchange_dir, const std::string& own,
                          const route_lease_note* take, const deadline& limit) {
    const std::string path = lease_path(exchange_dir);
    route_check look;
    // An exchange directory made before the lease existed: no route can hold it (a route
    // makes the file first), so a mere look makes nothing, not even on a full disk.
    if (take == nullptr && ::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return look;
    ensure_file_locked(path, limit);
    update_line_locked(path, limit, [&](const std::string& line) -> std::optional<std::string> {
        // An empty line, or one that does not parse, counts as a free lease: a taker overwrites it
        // and a mere look leaves it alone.
        std::optional<route_lease_note> held = parse_route_lease(line);
        // A caller that names its own lease is a running route. Its own line lets it pass with no
        // holder reported; any other line, an empty one included, means the lease was lost, and
        // the route must not go on beside a new holder.
        if (!own.empty()) {
            if (held && held->lease == own) return std::nullopt;
            throw raykite_error(error_kind::conflict,
                                "the route lease " + own +
                                    " was cleared by another front end, which took this one or "
                                    "its raykite for gone; the route stops here");
        }
        std::optional<std::string> rewrite;
        if (held) {
            if (const std::optional<std::string> why = route_lease_gone(*held, exchange_dir)) {
                look.notes.push_back("the route lease of " + route_lease_text(*held) +
                                     " is cleared: " + *why + "; " +
                                     gone_route_disk(*held, exchange_dir));
                // From here the lease counts as free within the same hold of the lock, so no other
                // front end can get in between clearing and taking. A taker's line then replaces
                // the old one directly, and a mere look writes the empty line.
                held.reset();
                rewrite = "";
            }
        }
        if (held) {
            look.holder = held;
            return rewrite;
        }
        if (take != nullptr) return route_lease_line(*take);
        return rewrite;
    });
    return look;
}

}  // namespace

// Reads the eight words that route_lease_line writes; any other count gives nothing, so the empty
// line of a released lease reads as no lease.
std::optional<route_lease_note> parse_route_lease(std::string_view line) {
    // The carriage return would otherwise stick to the last number, and number_of would refuse it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> w = words_of(line);
    if (w.size() != 8) return std::nullopt;
    const auto pid = number_of<long>(w[1]);
    const auto taken = number_of<double>(w[2]);
    const auto step = number_of<int>(w[6]);
    const auto of = number_of<int>(w[7]);
    // Each value is tested for presence before it is used, so the order matters. Steps run from 0
    // to the count: "2 5" and "0 0" pass, "6 5" does not.
    if (!plain_note_word(w[0]) || !pid || *pid <= 0 || !taken || !plain_note_word(w[3]) ||
        !plain_note_word(w[4]) || !plain_note_word(w[5]) || !step || !of || *step < 0 || *step > *of) {
        return std::nullopt;
    }
    return route_lease_note{std::string(w[0]), *pid,  *taken, std::string(w[3]),
                            std::string(w[4]), std::string(w[5]), *step, *of};
}

// The words must hold no blanks: one more blank makes nine words, which parse_route_lease refuses,
// and the lease would read as free. A taken time of 1700000000.25 is written as "1700000000.250".
std::string route_lease_line(const route_lease_note& n) {
    char taken[32];
    std::snprintf(taken, sizeof taken, "%.3f", n.taken_unix_s);
    return n.holder + " " + std::to_string(n.pid) + " " + taken + " " + n.instance + " " +
           n.lease + " " + n.kind + " " + std::to_string(n.step) + " " + std::to_string(n.of);
}

std::string route_lease_text(const route_lease_note& n) {
    std::string where;
    // Tested before the step, which is 0 during planning as well.
    if (n.of == 0) {
        where = ", being planned";
    } else if (n.step == 0) {
        where = ", before the first of its " + std::to_string(n.of) + " steps";
    } else {
        where = ", step " + std::to_string(n.step) + " of " + std::to_string(n.of);
    }
    return n.holder + "'s " + n.kind + where + " (process " + std::to_string(n.pid) + ")";
}

std::optional<std::string> route_lease_gone(const route_lease_note& note,
                                            const std::string& exchange_dir) {
    // The holder was running when it took the lease, so a process with its number that started
    // clearly later is another one. With process_alive's slack of 2 seconds and a lease taken at
    // 1000.0, a start at 1002.0 still counts as the holder and one at 1002.5 does not.
    if (!process_alive(note.pid, note.taken_unix_s)) {
        return "its front end (process " + std::to_string(note.pid) + ") is gone";
    }
    std::optional<live_state> state;
    try {
        state = read_live_state(exchange_dir);
    } catch (const raykite_error&) {
        return std::nullopt;  // a state that cannot be read says nothing of its raykite
    }
    // A missing state counts as gone, unlike the unreadable one above. The instance is compared
    // first because the state of another raykite says nothing of the process this route posted to.
    if (!state || state->instance != note.instance) {
        return "the raykite it posted to (" + note.instance + ") is gone";
    }
    // A raykite that died leaves its state without `ended`, so its process is checked too.
    if (state->ended || !process_alive(state->pid, state->started_unix_s)) {
        return "the raykite it posted to (process " + std::to_string(state->pid) + ") is gone";
    }
    return std::nullopt;
}

// Takes nothing itself. The two seconds limit the wait for the lock, not for a running route: the
// caller gets the holder back and decides whether to look again.
route_check route_in_way(const std::string& exchange_dir, const std::string& own) {
    return look_at_lease(exchange_dir, own, nullptr, deadline_after(2.0));
}

std::string route_busy_message(const route_lease_note& holder) {
    return "a route runs: " + route_lease_text(holder) +
           " holds the route lease for the whole timeout; not posted, try again when it has "
           "finished";
}

// Works in two stages under one limit: first the line is claimed, then the command posted earlier
// is waited for. If either fails, the constructor throws and no lease of this route stays behind,
// unless giving it back fails too.
route_lease::route_lease(const std::string& project_dir, const std::string& exchange_dir,
                         std::string holder, std::string kind, double timeout_seconds)
    : project_dir_(project_dir), exchange_dir_(exchange_dir) {
    const deadline limit = deadline_after(timeout_seconds);
    const live_state state = running_raykite(project_dir, exchange_dir);
    // gone_route_disk looks for the kept model under the directory named in raykite's state, so
    // begin must save it under that same path.
    project_dir_ = state.project_dir;
    note_ = {std::move(holder), static_cast<long>(::getpid()), unix_now_s(), state.instance,
             fresh_token(),     std::move(kind),               0,           0};
    for (;;) {
        // First without the turn, which a running route's posts take again and again.
        route_check look = look_at_lease(exchange_dir_, "", nullptr, limit);
        notes_.insert(notes_.end(), look.notes.begin(), look.notes.end());
        if (!look.holder) {
            // Another front end may have taken the lease since the first look, so the look is
            // repeated inside the turn, where no other front end is between its own look at the
            // lease and its "yes". The turn ends with this block, before the sleep.
            const posting_turn turn(exchange_dir_, limit);
            look = look_at_lease(exchange_dir_, "", &note_, limit);
            notes_.insert(notes_.end(), look.notes.begin(), look.notes.end());
            if (!look.holder) break;
        }
        // A holder is set on both ways to this point. The time is checked after the look, so a
        // lease that is free at the first look is not refused here.
        if (passed(limit)) {
            throw raykite_error(error_kind::conflict, route_busy_message(*look.holder));
        }
        std::this_thread::sleep_for(lease_look_interval);
    }
    // Set before the wait, because release does nothing without it and the catch below depends on
    // release.
    held_ = true;
    // A command posted just before the lease was taken is carried out first, so that the
    // route starts from the model raykite will hold.
    try {
        const std::string change = exchange_dir_ + "/change";
        const std::string post = exchange_dir_ + "/" + std::string(post_file_name);
        ensure_file_locked(post, limit);
        for (;;) {
            // "change" alone does not prove the command done, as raykite resets it before it reads
            // the rest. The post note must not be pending either, and a taken one must be
            // answered.
            bool quiet = !says_yes(read_first_line_locked(change, limit));
            if (quiet) {
                const post_note note = take_post_note(post);
                if (note.what == post_note::kind::pending) quiet = false;
                if (note.what == post_note::kind::taken) {
                    const std::optional<live_state> now = read_live_state(exchange_dir_);
                    // A taken command is finished when the state echoes its token. When raykite
                    // has gone no answer will come, so waiting longer would only use up the
                    // timeout.
                    quiet = !now || now->ended || !process_alive(now->pid, now->started_unix_s) ||
                            (now->last_command && now->last_command->post == note.token);
                }
            }
            if (quiet) break;
            if (passed(limit)) {
                throw raykite_error(error_kind::not_ready,
                                    "raykite has not carried out the command posted before the " +
                                        note_.kind + " within the timeout; nothing of the " +
                                        note_.kind + " is posted");
            }
            short_pause();
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the line is given back
        // here; otherwise it would block other routes for as long as this process lives.
        release();
        throw;
    }
}

// release can throw, for instance when the lock stays held, and an exception leaving a destructor
// would end the program. A line left behind is cleared by another front end's look once this
// process has gone.
route_lease::~route_lease() {
    try {
        release();
    } catch (const std::exception& error) {
        try {
            say(std::string("the route lease is not given back: ") + error.what());
        } catch (...) {
        }
    }
}

std::string route_lease::before_file() const { return before_path(project_dir_); }

void route_lease::begin(int steps, const layer_model& before) {
    before_ = before;
    // Saved before the count goes into the line, so that a lease with a count above 0 has its
    // starting model on disk for whoever clears it.
    write_model_file(before_file(), before, model_write_mode::replace);
    note_.of = steps;
    step(0);
}

// Writes the new step only over a line that still holds this lease, checked under the same lock.
// An empty line counts as lost too, so a route taken for gone stops here and does not claim the
// lease back.
route_step route_lease::step(int step) {
    note_.step = step;
    const std::string path = lease_path(exchange_dir_);
    update_line_locked(path, deadline_after(2.0),
                       [&](const std::string& line) -> std::optional<std::string> {
                           const std::optional<route_lease_note> held = parse_route_lease(line);
                           if (!held || held->lease != note_.lease) {
                               held_ = false;
                               throw raykite_error(
                                   error_kind::conflict,
                                   "the route lease of this " + note_.kind +
                                       " was cleared by another front end, which took this one "
                                       "or its raykite for gone; the " + note_.kind +
                                       " stops before step " + std::to_string(step) + " of " +
                                       std::to_string(note_.of));
                           }
                           return route_lease_line(note_);
                       });
    return {note_.holder, note_.kind, step, note_.of, note_.lease};
}

void route_lease::release() {
    if (!held_) return;
    // Cleared before the update, so a second call, such as the destructor's after an explicit
    // release, does nothing, even when the first one threw.
    held_ = false;
    update_line_locked(lease_path(exchange_dir_), deadline_after(2.0),
                       [&](const std::string& line) -> std::optional<std::string> {
                           const std::optional<route_lease_note> held = parse_route_lease(line);
                           // By now the line may belong to another route, whose lease must stay.
                           if (held && held->lease == note_.lease) return "";
                           return std::nullopt;
                       });
}

// The model on disk and the one raykite holds are reported separately, since they can differ: a
// failure to read one still leaves the other in the report.
std::string route_disk_report(const route_lease& lease, const std::vector<layer_model>& after,
                              int steps) {
    const std::string& kind = lease.kind();
    const std::string disk = disk_model_path(lease.project_dir());
    std::string report = "the model on disk (" + disk + ") is ";
    try {
        layer_model saved;
        read_model_file(disk, saved);
        report += model_name(saved, lease.before(), after, steps, kind);
    } catch (const raykite_error& error) {
        report += std::string("unknown: ") + error.what();
    }
    try {
        const live_state now = running_raykite(lease.project_dir(), lease.exchange_dir());
        report += "; raykite holds " + model_name(now.model, lease.before(), after, steps, kind);
    } catch (const raykite_error&) {
        report += "; no raykite runs now (start it again: it reads the model on disk)";
    }
    const std::string before = lease.before_file();
    return report + "; the model before the " + kind + " is kept in " + before +
           ": go back to it with 'raykite-ctl restore " + before + "'";
}

}  // namespace raykite
