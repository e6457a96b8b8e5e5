#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/raykite_error.h"
#include "panel/load_trace_panel.h"
#include "panel/take_panel_size.h"
#include "panel/trace_stations.h"
#include "tests/common/test_files.h"

namespace raykite {
namespace {

using namespace raykite::testing_support;

constexpr float sentinel = -12345.0f;

struct size_case {
    const char* text;
    int ntr, ns, idtusec;  // expected, or the values kept when `fault` is set
    const char* fault;     // part of the error text; empty when the file is good
};

TEST(TakePanelSize, ReadsThreeFreeFormWholeNumbersOrStopsOnBadData) {
    // Values held on entry, kept by a slash and by every failure.
    constexpr int before_ntr = 7, before_ns = 8, before_dt = 9;
    const std::vector<size_case> cases = {
        {"100\n2000\n4000\n", 100, 2000, 4000, ""},
        {"100,2000,4000", 100, 2000, 4000, ""},
        {"  100 , 2000,\n4000\n", 100, 2000, 4000, ""},
        {"100 2000 4000 12", 100, 2000, 4000, ""},
        {"100 2000 4000 anything after", 100, 2000, 4000, ""},
        {"+5000 4000 1", 5000, 4000, 1, ""},
        {"100 2000 /", 100, 2000, before_dt, ""},
        {"100/2000 4000", 100, before_ns, before_dt, ""},
        {"100 2000", before_ntr, before_ns, before_dt, "ends after 2 of the three numbers"},
        {"", before_ntr, before_ns, before_dt, "ends after 0 of the three numbers"},
        {"100 2000.0 4000", before_ntr, before_ns, before_dt, "\"2000.0\" is not a whole number"},
        {"100 traces 4000", before_ntr, before_ns, before_dt, "\"traces\" is not a whole number"},
        {"100 2000 99999999999", before_ntr, before_ns, before_dt, "is not a whole number"},
        {"0 2000 4000", before_ntr, before_ns, before_dt, "ntr = 0 is outside 1..5000"},
        {"5001 2000 4000", before_ntr, before_ns, before_dt, "ntr = 5001 is outside 1..5000"},
        {"100 4001 4000", before_ntr, before_ns, before_dt, "ns = 4001 is outside 1..4000"},
        {"100 -3 4000", before_ntr, before_ns, before_dt, "ns = -3 is outside"},
        {"100 2000 0", before_ntr, before_ns, before_dt, "idtusec = 0 is not a positive"},
    };
    scratch_directory dir;
    const std::string parmmod = dir.file("parmmod");
    for (const auto& c : cases) {
        write_text(parmmod, c.text);
        int ntr = before_ntr, ns = before_ns, idtusec = before_dt;
        ::testing::internal::CaptureStdout();
        std::string fault;
        try {
            take_panel_size(parmmod + "   ", ntr, ns, idtusec);
        } catch (const raykite_error& e) {
            fault = e.what();
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.text;
        if (*c.fault == '\0') {
            EXPECT_EQ(fault, "") << c.text;
        } else {
            EXPECT_NE(fault.find(parmmod), std::string::npos) << fault;
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        }
        EXPECT_EQ(ntr, c.ntr) << c.text;
        EXPECT_EQ(ns, c.ns) << c.text;
        EXPECT_EQ(idtusec, c.idtusec) << c.text;
        EXPECT_FALSE(std::filesystem::exists(parmmod + "_locked")) << c.text;
    }
}

// Reads one line from `stream` into `line`; false at the end.
bool next_line(std::FILE* stream, std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::fgetc(stream)) != EOF && c != '\n') line += static_cast<char>(c);
    return c != EOF || !line.empty();
}

// What `body` prints, line by line, run in a child process whose standard output the test
// reads as it comes; `on_line` sees each line with the number of lines before it.
struct child_output {
    std::vector<std::string> lines;
    bool ended_well = false;  // the child was waited for and exited with status 0
};

child_output lines_of_child(const std::function<void()>& body,
                            const std::function<void(const std::string&, std::size_t)>& on_line) {
    child_output output;
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return output;
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "no child: " << std::strerror(errno);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        return output;
    }
    if (child == 0) {
        ::close(pipe_ends[0]);
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        body();
        std::fflush(stdout);
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::FILE* from_child = ::fdopen(pipe_ends[0], "r");
    for (std::string line; next_line(from_child, line);) {
        on_line(line, output.lines.size());
        output.lines.push_back(line);
    }
    std::fclose(from_child);
    int status = 0;
    output.ended_well =
        ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return output;
}

// take_panel_size runs in a child whose terminal the test reads line by line; the other
// party lets go of its lock only once the child has printed its first line, so the child
// must have met the held lock, said so, and still read the file after it.
TEST(TakePanelSize, WaitsForALockHeldByAnotherPartyWithItsNotice) {
    scratch_directory dir;
    const std::string parmmod = dir.file("parmmod");
    write_text(parmmod, "3 4 5\n");
    write_text(parmmod + "_locked", "");
    const child_output output = lines_of_child(
        [&] {
            int ntr = 0, ns = 0, idtusec = 0;
            take_panel_size(parmmod, ntr, ns, idtusec);
            std::printf("read %d %d %d\n", ntr, ns, idtusec);
        },
        [&](const std::string&, std::size_t lines_before) {
            // Let go at the first line, whatever it says, so that a wrong notice cannot loop.
            if (lines_before == 0) std::filesystem::remove(parmmod + "_locked");
        });
    ASSERT_TRUE(output.ended_well);
    const std::vector<std::string>& lines = output.lines;
    const std::string notice =
        " take_panel_size,locked, try again,read = " + std::to_string(EEXIST);
    ASSERT_GE(lines.size(), 2u) << "no lock notice before the read";
    EXPECT_EQ(lines.back(), "read 3 4 5");
    for (std::size_t n = 0; n + 1 < lines.size(); ++n) EXPECT_EQ(lines[n], notice) << n;
    EXPECT_FALSE(std::filesystem::exists(parmmod + "_locked"));
}

// A panel of `ntrmax` x `nsmax` values, trace index fastest, filled with the sentinel.
struct panel {
    panel(int traces, int samples)
        : ntrmax(traces),
          nsmax(samples),
          amp(static_cast<std::size_t>(traces * samples), sentinel) {}
    float at(int trace, int sample) const {
        return amp[static_cast<std::size_t>((trace - 1) + (sample - 1) * ntrmax)];
    }
    int ntrmax, nsmax;
    std::vector<float> amp;
};

// Trace k, sample i of the test files: a value that tells both apart.
float sample_value(int k, int i) { return static_cast<float>(k) + 0.001f * static_cast<float>(i); }

std::vector<unsigned char> traces_file(int records, int samples_per_record) {
    std::vector<unsigned char> bytes;
    for (int k = 1; k <= records; ++k) {
        std::vector<float> samples;
        for (int i = 1; i <= samples_per_record; ++i) samples.push_back(sample_value(k, i));
        append(bytes, record_bytes(samples));
    }
    return bytes;
}

// Whether exactly traces 1..`traces`, samples 1..`samples` hold the file's values and every
// other element still holds the sentinel.
::testing::AssertionResult holds_exactly(const panel& p, int traces, int samples) {
    for (int k = 1; k <= p.ntrmax; ++k) {
        for (int i = 1; i <= p.nsmax; ++i) {
            const float expected = (k <= traces && i <= samples) ? sample_value(k, i) : sentinel;
            if (p.at(k, i) != expected) {
                return ::testing::AssertionFailure()
                       << "trace " << k << " sample " << i << " holds " << p.at(k, i);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

struct panel_case {
    const char* what;
    int records, samples_per_record;  // of the file
    int ntr, ns;                      // asked for
    int traces_read;
};

TEST(LoadTracePanel, FillsOnlyTheTracesAndSamplesAskedFor) {
    const std::vector<panel_case> cases = {
        {"whole file", 3, 4, 3, 4, 3},
        {"records longer than ns samples", 3, 6, 3, 4, 3},
        {"three of five records", 5, 4, 3, 4, 3},
        {"ntr of 0 still reads record 1", 3, 4, 0, 4, 1},
        {"ntr negative still reads record 1", 3, 4, -2, 4, 1},
    };
    scratch_directory dir;
    const std::string bin = dir.file("traces.bin");
    for (const auto& c : cases) {
        write_bytes(bin, traces_file(c.records, c.samples_per_record));
        panel p(6, 5);
        ::testing::internal::CaptureStdout();
        load_trace_panel(bin, p.ntrmax, p.nsmax, c.ntr, c.ns, p.amp);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.what;
        EXPECT_TRUE(holds_exactly(p, c.traces_read, c.ns)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(bin + "_locked")) << c.what;
    }
}

TEST(LoadTracePanel, ReadsThePathWithoutItsLeadingBlanks) {
    scratch_directory dir;
    const std::string bin = dir.file("traces.bin");
    write_bytes(bin, traces_file(2, 3));
    // The file opened and the lock taken are those of the path without its blanks.
    panel p(2, 3);
    load_trace_panel("   " + bin + "      ", p.ntrmax, p.nsmax, 2, 3, p.amp);
    EXPECT_TRUE(holds_exactly(p, 2, 3));
    EXPECT_FALSE(std::filesystem::exists(bin + "_locked"));
}

struct bad_case {
    const char* what;
    std::vector<unsigned char> bytes;
    int ntrmax, nsmax, ntr, ns;
    std::size_t panel_size;  // 0 for ntrmax x nsmax
    const char* fault;
    int whole_traces_read;  // traces filled before the fault was found
};

TEST(LoadTracePanel, StopsOnBadDataNamingTheFileWithTheLockReleased) {
    const std::vector<float> four = {1, 2, 3, 4};
    std::vector<unsigned char> two_good = traces_file(2, 4);
    auto with = [&](const std::vector<unsigned char>& tail) {
        std::vector<unsigned char> bytes = two_good;
        append(bytes, tail);
        return bytes;
    };
    std::vector<unsigned char> cut_payload = record_bytes(four);
    cut_payload.resize(10);
    const std::vector<bad_case> cases = {
        {"fewer records than ntr", traces_file(2, 4), 5, 5, 3, 4, 0,
         "holds 2 records, fewer than the 3 traces", 2},
        {"short record", with(record_bytes({1, 2, 3})), 5, 5, 3, 4, 0,
         "record 3 is 12 bytes long, shorter than the 16 bytes of 4 samples", 2},
        {"trailing marker differs", with(record_bytes(16, four, 20)), 5, 5, 3, 4, 0,
         "record 3 starts with the length 16 but ends with 20", 2},
        {"negative length", with(record_bytes(-16, four, -16)), 5, 5, 3, 4, 0,
         "record 3 has the negative length -16", 2},
        {"file ends inside a record", with(cut_payload), 5, 5, 3, 4, 0, "ends inside record 3", 2},
        {"file ends inside a marker", with({16, 0}), 5, 5, 3, 4, 0,
         "ends inside the length marker of record 3", 2},
        {"more traces than the panel", traces_file(3, 4), 2, 5, 3, 4, 0,
         "3 traces asked for, the panel holds 2", 0},
        {"more samples than the panel", traces_file(3, 4), 5, 3, 3, 4, 0,
         "4 samples asked for, the panel holds 3", 0},
        {"array smaller than its shape", traces_file(3, 4), 5, 5, 3, 4, 24,
         "the panel array holds 24 values, not 5 x 5", 0},
    };
    scratch_directory dir;
    const std::string bin = dir.file("bad.bin");
    for (const auto& c : cases) {
        write_bytes(bin, c.bytes);
        panel p(c.ntrmax, c.nsmax);
        std::span<float> amp(p.amp);
        if (c.panel_size != 0) amp = amp.first(c.panel_size);
        std::string fault;
        try {
            load_trace_panel(bin, p.ntrmax, p.nsmax, c.ntr, c.ns, amp);
        } catch (const raykite_error& e) {
            fault = e.what();
        }
        EXPECT_NE(fault.find("amplitude file " + bin + ": "), std::string::npos) << c.what;
        EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
        EXPECT_FALSE(std::filesystem::exists(bin + "_locked")) << c.what;
        // Whole traces read before the fault; nothing else written, inside the panel or out.
        for (int k = 1; k <= p.ntrmax; ++k) {
            for (int i = 1; i <= p.nsmax; ++i) {
                const bool read = k <= c.whole_traces_read && i <= c.ns;
                EXPECT_EQ(p.at(k, i), read ? sample_value(k, i) : sentinel)
                    << c.what << ": trace " << k << " sample " << i;
            }
        }
    }
}

TEST(LoadTracePanel, WaitsForAMissingFileCountingTheAttempts) {
    scratch_directory dir;
    const std::string bin = dir.file("late.bin");
    const std::string ready = dir.file("late.bin.ready");
    write_bytes(ready, traces_file(2, 3));
    const child_output output = lines_of_child(
        [&] {
            panel p(2, 3);
            load_trace_panel(bin, p.ntrmax, p.nsmax, 2, 3, p.amp);
            std::printf("%s\n", holds_exactly(p, 2, 3) ? "panel read" : "panel wrong");
        },
        [&](const std::string& line, std::size_t) {
            // The file appears, whole, once the second failed try has been announced.
            if (line == " L53 load_trace_panel, can not open bin file= 2") {
                std::filesystem::rename(ready, bin);
            }
        });
    ASSERT_TRUE(output.ended_well);
    const std::vector<std::string>& lines = output.lines;

    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.back(), "panel read");
    const std::string open_notice = " load_trace_panel, err_msg= " + std::to_string(ENOENT);
    for (std::size_t n = 0; n + 1 < lines.size(); n += 2) {
        EXPECT_EQ(lines[n], open_notice);
        EXPECT_EQ(lines[n + 1],
                  " L53 load_trace_panel, can not open bin file= " + std::to_string(n / 2 + 1));
    }
    EXPECT_EQ(lines.size() % 2, 1u);
    EXPECT_FALSE(std::filesystem::exists(bin + "_locked"));
}

// The stations beside a panel: written and read back per trace; no file, no stations; a
// file that does not fit the panel refused naming it.
TEST(TraceStations, ReadsBackWhatWasWrittenAndRefusesAFileThatDoesNotFit) {
    scratch_directory dir;
    const std::string amplitudes = dir.file("traces.bin");
    EXPECT_EQ(read_trace_stations(amplitudes, 3), std::nullopt);
    const std::vector<trace_station> written{{15, 1}, {15, 2}, {-3, 60}};
    write_text(trace_stations_path(amplitudes), trace_stations_text(written));
    const auto read = read_trace_stations(amplitudes, 3);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ((*read)[k].shot, written[k].shot);
        EXPECT_EQ((*read)[k].receiver, written[k].receiver);
    }
    const struct {
        const char* text;
        int ntr;
        const char* message;
    } refused[] = {
        {"15 1\n15 2\n15 3\n", 2, "3 lines for a panel of 2 traces"},
        {"15 1\n15\n", 2, "line 2 is not \"shot receiver\""},
        {"15 1 9\n", 1, "line 1 is not"},
        {"15 1.5\n", 1, "line 1 is not"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.text);
        write_text(trace_stations_path(amplitudes), r.text);
        try {
            read_trace_stations(amplitudes, r.ntr);
            ADD_FAILURE() << "read";
        } catch (const raykite_error& error) {
            const std::string what = error.what();
            EXPECT_TRUE(what.starts_with(trace_stations_path(amplitudes) + ": ")) << what;
            EXPECT_NE(what.find(r.message), std::string::npos) << what;
        }
    }
}

}  // namespace
}  // namespace raykite
