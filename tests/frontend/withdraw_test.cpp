// A front end that withdraws its post and raykite that takes it, driven step by step in the
// order that matters: raykite's look at "change" has seen "yes", and the withdraw comes
// before raykite's take. Whatever the order, the command is either withdrawn (and raykite
// does not carry it out) or taken (and the withdraw says so), never both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/unix_time.h"
#include "exchange/command_take.h"
#include "exchange/exchange_files.h"
#include "exchange/post_note.h"
#include "frontend/locked_file.h"
#include "frontend/post_command.h"
#include "state/live_state.h"
#include "tests/common/exchange_scratch.h"

namespace raykite::testing {
namespace {

constexpr const char* instance = "a1b2c3d4";
constexpr int vtop_up = 13;

// An exchange directory with a running raykite's state, so that posts carry a note.
class exchange_with_raykite {
  public:
    explicit exchange_with_raykite(bool names_instance = true) {
        for (const char* name : {"change", "option", "post"}) {
            write_file(scratch_.file(name), std::string(name) == "change" ? "no\n" : "\n");
        }
        live_state state;
        state.pid = ::getpid();
        state.instance = names_instance ? instance : "";
        state.started_unix_s = unix_now_s();
        state.project_dir = state.exchange_dir = scratch_.path();
        if (names_instance) write_file(live_state_path(scratch_.path()), live_state_text(state));
    }
    const std::string& dir() const { return scratch_.path(); }
    command_files files() const {
        return {scratch_.file("change"), scratch_.file("option"), scratch_.file("post")};
    }
    std::string line(const std::string& name) const {
        const std::string text = read_file(scratch_.file(name));
        return text.substr(0, text.find('\n'));
    }
    // raykite's look at "change" in its poll.
    bool raykite_looks() const {
        bool change = false;
        take_flag(change, scratch_.file("change"));
        return change;
    }

  private:
    scratch_directory scratch_;
};

// The steps of the two sides, in the order of a row.
enum class step { look, take, withdraw };

TEST(Withdraw, AWithdrawIsEitherWholeOrRefusedInEveryOrderOfTheTwoSides) {
    using outcome = withdraw_result::kind;
    using taken = command_take::kind;
    struct row {
        const char* name;
        bool with_note;           // posted to a raykite that names itself
        std::vector<step> order;  // what happens after the post
        outcome withdraw;         // what the front end learns
        bool carried_out;         // whether raykite's take carries it out
    };
    const std::vector<row> rows = {
        {"withdrawn before raykite looks", true, {step::withdraw, step::look}, outcome::withdrawn,
         false},
        {"withdrawn between raykite's look and its take", true,
         {step::look, step::withdraw, step::take}, outcome::withdrawn, false},
        {"withdrawn after raykite's take", true, {step::look, step::take, step::withdraw},
         outcome::taken, true},
        {"plain protocol, withdrawn before raykite looks", false, {step::withdraw, step::look},
         outcome::withdrawn, false},
        {"plain protocol, withdrawn between raykite's look and its take", false,
         {step::look, step::withdraw, step::take}, outcome::withdrawn, false},
        {"plain protocol, withdrawn after raykite's take", false,
         {step::look, step::take, step::withdraw}, outcome::taken, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const exchange_with_raykite exchange(r.with_note);
        const post_receipt receipt = post_command(exchange.dir(), vtop_up, std::nullopt, 5.0);
        ASSERT_EQ(receipt.token.empty(), !r.with_note);
        std::optional<withdraw_result> withdraw;
        std::optional<command_take> take;
        bool seen = false;
        for (const step s : r.order) {
            switch (s) {
                case step::look:
                    seen = exchange.raykite_looks();
                    break;
                case step::take:
                    ASSERT_TRUE(seen) << "raykite takes only after its look saw yes";
                    take = take_posted_command(exchange.files(), instance);
                    break;
                case step::withdraw:
                    withdraw = withdraw_post(exchange.dir(), receipt, 5.0);
                    break;
            }
        }
        ASSERT_TRUE(withdraw);
        EXPECT_EQ(withdraw->what, r.withdraw) << withdraw->reason;
        const bool carried_out = take && take->what == taken::carry_out;
        EXPECT_EQ(carried_out, r.carried_out);
        if (take) {
            EXPECT_EQ(take->number, vtop_up);
        }
        if (carried_out) {
            EXPECT_EQ(take->token, receipt.token);
        }
        // Either way nothing waits: raykite's next look sees no command.
        EXPECT_EQ(exchange.line("change"), "no");
        EXPECT_FALSE(exchange.raykite_looks());
        const post_note note = take_post_note(exchange.files().post);
        if (r.with_note && carried_out) {
            EXPECT_EQ(note.what, post_note::kind::taken);
            EXPECT_EQ(note.token, receipt.token);
        } else {
            EXPECT_EQ(note.what, post_note::kind::none) << exchange.line("post");
        }
        EXPECT_EQ(lock_files_in(exchange.dir()), 0);
    }
}

// A withdraw that won the race leaves no mark that would keep raykite from the next post,
// a post of the plain protocol included (a front end that writes no note).
TEST(Withdraw, APostAfterAWithdrawnOneIsCarriedOut) {
    const exchange_with_raykite exchange;
    const post_receipt first = post_command(exchange.dir(), vtop_up, std::nullopt, 5.0);
    ASSERT_TRUE(exchange.raykite_looks());
    ASSERT_EQ(withdraw_post(exchange.dir(), first, 5.0).what, withdraw_result::kind::withdrawn);
    ASSERT_EQ(take_posted_command(exchange.files(), instance).what,
              command_take::kind::withdrawn);

    const deadline limit = deadline_after(5.0);
    write_line_locked(exchange.files().option, "14", limit);
    write_line_locked(exchange.files().change, "yes", limit);
    ASSERT_TRUE(exchange.raykite_looks());
    const command_take plain = take_posted_command(exchange.files(), instance);
    EXPECT_EQ(plain.what, command_take::kind::carry_out);
    EXPECT_EQ(plain.number, 14);
    EXPECT_TRUE(plain.token.empty());
}

// A lock that stays held while the front end withdraws leaves the answer open, and says
// which lock: neither "withdrawn" nor "taken" would be true.
TEST(Withdraw, ALockHeldForTheWholeTimeoutLeavesItUndecided) {
    for (const char* held : {"post_locked", "change_locked"}) {
        SCOPED_TRACE(held);
        const exchange_with_raykite exchange;
        const post_receipt receipt = post_command(exchange.dir(), vtop_up, std::nullopt, 5.0);
        write_file(exchange.dir() + "/" + held, "");
        const withdraw_result withdraw = withdraw_post(exchange.dir(), receipt, 0.2);
        EXPECT_EQ(withdraw.what, withdraw_result::kind::undecided);
        EXPECT_NE(withdraw.reason.find(exchange.dir() + "/" + held), std::string::npos)
            << withdraw.reason;
        EXPECT_EQ(exchange.line("change"), "yes");
        EXPECT_EQ(take_post_note(exchange.files().post).token, receipt.token);
        std::remove((exchange.dir() + "/" + held).c_str());
    }
}

// Many posts, each withdrawn after a short random time, against a raykite that pauses a
// random time between its look and its take: every post is reported withdrawn or taken,
// and the commands raykite carries out are exactly those reported taken.
TEST(Withdraw, UnderLoadRaykiteCarriesOutExactlyThePostsReportedTaken) {
    constexpr int pairs = 6;
    constexpr int posts_per_pair = 40;
    struct tally {
        std::vector<std::string> carried_out;  // by raykite: the tokens, one per command
        std::set<std::string> reported_taken;  // by the front end
        int withdrawn = 0, undecided = 0, lost_races = 0;
    };
    std::vector<tally> tallies(pairs);
    std::vector<std::thread> threads;
    for (int pair = 0; pair < pairs; ++pair) {
        threads.emplace_back([pair, &tally = tallies[pair]] {
            const exchange_with_raykite exchange;
            std::atomic<bool> posting{true};
            std::thread raykite([&] {
                std::mt19937 random(1000 + pair);
                std::uniform_int_distribution<int> pause_us(0, 400);
                for (;;) {
                    if (!exchange.raykite_looks()) {
                        if (!posting) break;
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                        continue;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
                    const command_take take = take_posted_command(exchange.files(), instance);
                    if (take.what == command_take::kind::carry_out) {
                        tally.carried_out.push_back(take.token);
                    } else if (take.what == command_take::kind::withdrawn) {
                        ++tally.lost_races;
                    }
                }
            });
            std::mt19937 random(2000 + pair);
            std::uniform_int_distribution<int> wait_us(0, 600);
            for (int k = 0; k < posts_per_pair; ++k) {
                const post_receipt receipt =
                    post_command(exchange.dir(), vtop_up, std::nullopt, 10.0);
                std::this_thread::sleep_for(std::chrono::microseconds(wait_us(random)));
                const withdraw_result withdraw = withdraw_post(exchange.dir(), receipt, 10.0);
                if (withdraw.what == withdraw_result::kind::taken) {
                    tally.reported_taken.insert(receipt.token);
                } else if (withdraw.what == withdraw_result::kind::withdrawn) {
                    ++tally.withdrawn;
                } else {
                    ++tally.undecided;
                }
            }
            posting = false;
            raykite.join();
        });
    }
    for (std::thread& thread : threads) thread.join();

    int mismatches = 0, taken = 0, withdrawn = 0, undecided = 0, lost_races = 0;
    for (const tally& t : tallies) {
        // A command carried out twice, or without its token (as a post of the plain
        // protocol), counts as often as it happened.
        const std::set<std::string> carried(t.carried_out.begin(), t.carried_out.end());
        mismatches += static_cast<int>(t.carried_out.size() - carried.size());
        for (const std::string& token : carried) mismatches += !t.reported_taken.count(token);
        for (const std::string& token : t.reported_taken) mismatches += !carried.count(token);
        taken += static_cast<int>(t.reported_taken.size());
        withdrawn += t.withdrawn;
        undecided += t.undecided;
        lost_races += t.lost_races;
    }
    std::cout << "withdraw stress: " << pairs * posts_per_pair << " posts, " << taken
              << " reported taken, " << withdrawn << " withdrawn (" << lost_races
              << " after raykite's look had seen them), " << undecided << " undecided, "
              << mismatches << " mismatches\n";
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(undecided, 0);
    EXPECT_EQ(taken + withdrawn, pairs * posts_per_pair);
}

}  // namespace
}  // namespace raykite::testing
