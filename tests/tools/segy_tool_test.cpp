// raykite-segy run as a program on gathers made here and on the recorded OBS gather.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/raykite_error.h"
#include "exchange/fixed_field.h"
#include "panel/load_trace_panel.h"
#include "tests/common/programs.h"
#include "tests/common/test_files.h"

namespace raykite {
namespace {

using namespace raykite::testing_support;

// The status starts at -1, so a default-constructed value can't pass for a run that ended with 0
// or was refused with 1.
struct tool_run {
    int status = -1;
    std::string out, err;
};

// Runs raykite-segy with `arguments` in `dir`, standard output and error kept in files
// there, without a project directory of its own.
tool_run run_tool(const scratch_directory& dir, std::vector<std::string> arguments) {
    // The two output files land in the scratch directory and count among its entries: the
    // configuration test includes them in its total of six, and a refusal case names tool.out as
    // an input too short to be SEG-Y.
    const testing::program_result result = testing::run_program_with_files(
        RAYKITE_BINARY_DIR "/tools/raykite-segy", arguments, {{"RAYKITE", ""}}, dir.path(),
        "/dev/null", dir.file("tool.out"), dir.file("tool.err"));
    return {result.status, result.out, result.err};
}

// A trace of a test gather: its header values and samples.
struct test_trace {
    // Raw integers as stored in the header. The scalar acts on the offset: -10 turns 1255 into
    // 125.5 m, 10 turns 5 into 50 m, and 0 leaves the offset as it is.
    std::int32_t offset = 0;
    std::int16_t scalar = 0;
    std::int16_t delay_ms = 0;
    std::vector<float> samples;
};

// Overwrites `size` bytes of `bytes` from the zero-based position `at` with the low bytes of
// `value`. The string must already be long enough, because indexing does not grow it.
void put(std::string& bytes, std::size_t at, std::uint32_t value, int size, bool big) {
    for (int b = 0; b < size; ++b) {
        // For 2000 (0x07d0) in two bytes, big-endian shifts by 8 and then 0 and stores 07 d0;
        // little-endian shifts by 0 and then 8 and stores d0 07.
        const int shift = big ? 8 * (size - 1 - b) : 8 * b;
        bytes[at + static_cast<std::size_t>(b)] = static_cast<char>(value >> shift & 0xff);
    }
}

// Copies the float's bit pattern into an integer, so that put() can lay out its bytes in either
// order whatever the order of the host. A cast would convert the value instead.
std::uint32_t bits_of(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A SEG-Y file (big-endian, IEEE floats, format 5), or without its file header and
// little-endian, a Seismic Unix file.
void write_gather(const std::string& path, const std::vector<test_trace>& traces, int interval_us,
                  bool seismic_unix = false) {
    const bool big = !seismic_unix;
    // The first trace's length goes into the headers for the whole gather, so all traces must have
    // the same number of samples and there must be at least one; at(0) throws on an empty list.
    const auto ns = static_cast<std::uint32_t>(traces.at(0).samples.size());
    std::string bytes;
    if (!seismic_unix) {
        // The file header is 3200 bytes of text, here blanks, followed by 400 binary bytes that
        // stay zero except for the interval, the sample count and the format. Positions are
        // zero-based: 3216 is byte 3217 of the file.
        bytes.assign(3600, '\0');
        bytes.replace(0, 3200, std::string(3200, ' '));
        put(bytes, 3216, static_cast<std::uint32_t>(interval_us), 2, big);
        put(bytes, 3220, ns, 2, big);
        put(bytes, 3224, 5, 2, big);
    }
    for (const test_trace& t : traces) {
        std::string header(240, '\0');
        // The zero-based position 36 is bytes 37-40 of the trace header, the field the tool's
        // message on all-zero offsets names. A negative offset is stored as its two's complement.
        put(header, 36, static_cast<std::uint32_t>(t.offset), 4, big);
        // A scalar of -10 becomes 65526, stored as ff f6, which a reader of signed 16-bit fields
        // takes as -10 again.
        put(header, 70, static_cast<std::uint16_t>(t.scalar), 2, big);
        put(header, 108, static_cast<std::uint16_t>(t.delay_ms), 2, big);
        // Two bytes hold counts up to 65535, the length the test of the largest sample count uses.
        put(header, 114, ns, 2, big);
        put(header, 116, static_cast<std::uint32_t>(interval_us), 2, big);
        std::string samples(4 * t.samples.size(), '\0');
        for (std::size_t i = 0; i < t.samples.size(); ++i) {
            put(samples, 4 * i, bits_of(t.samples[i]), 4, big);
        }
        // Each trace takes 240 header bytes and 4 bytes per sample, with nothing between traces.
        bytes += header + samples;
    }
    write_text(path, bytes);
}

// Traces at `offsets` (raw header values), trace k's samples k + i/100.
std::vector<test_trace> traces_at(const std::vector<std::int32_t>& offsets, int ns,
                                  std::int16_t scalar = 0) {
    std::vector<test_trace> traces;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        test_trace t;
        t.offset = offsets[k];
        t.scalar = scalar;
        // The value tells where a sample came from: 2.05 is sample 5 of trace 2, both counted from
        // 0. A trace put in the wrong place or a shifted sample therefore shows up in the panel.
        // This holds up to 100 samples per trace; beyond that the hundredths run into the next
        // trace's number.
        for (int i = 0; i < ns; ++i) t.samples.push_back(static_cast<float>(k) + 0.01f * i);
        traces.push_back(t);
    }
    return traces;
}

// The panel written in `dir`, read back with the modeller's own reader.
std::vector<float> read_panel(const scratch_directory& dir, const std::string& name, int ntr,
                              int ns) {
    // NaN compares unequal to everything, so an element the reader did not fill fails the checks
    // on it instead of passing as a plausible zero.
    std::vector<float> amp(static_cast<std::size_t>(ntr * ns), NAN);
    // Traces vary fastest in the result: trace k, sample i is amp[k + i * ntr], both counted from
    // 0. The tests below index the panel this way.
    load_trace_panel(dir.file(name), ntr, ns, ntr, ns, amp);
    return amp;
}

// One gather, the options to import it with, and what must come out. The two values in metres are
// strings because they are compared with the printed text, including its three decimals.
struct import_case {
    const char* what;
    std::vector<std::int32_t> offsets;
    std::int16_t scalar;
    std::vector<std::string> options;
    std::vector<int> traces;  // file positions expected, in panel order
    const char* min_x_m;
    const char* data_x_inc_m;
};

// The panel must hold the chosen traces in rising offset whatever their order in the file. In the
// first case 100, 200 and 300 m sit at file positions 2, 1 and 0, so the panel starts with trace
// 2. In the last, the window leaves 150 to 350 m in steps of 50 m, and every second of these gives
// 150, 250 and 350 m: positions 1, 3 and 5, spacing 100 m.
TEST(SegyTool, ChoosesOrdersAndWritesTheTracesAsked) {
    const std::vector<import_case> cases = {
        {"positive side, file in falling offset",
         {300, 200, 100, -100, -200},
         0,
         {},
         {2, 1, 0},
         "100.000",
         "100.000"},
        {"negative side as absolute offsets",
         {300, 200, 100, -100, -200},
         0,
         {"--side", "negative"},
         {3, 4},
         "100.000",
         "100.000"},
        {"both sides, signed",
         {300, 200, 100, 0, -100},
         0,
         {"--side", "both"},
         {4, 3, 2, 1, 0},
         "-100.000",
         "100.000"},
        {"negative scalar divides", {1255, 1505, 1755}, -10, {}, {0, 1, 2}, "125.500", "25.000"},
        {"positive scalar multiplies", {5, 10, 15}, 10, {}, {0, 1, 2}, "50.000", "50.000"},
        {"offset window and every other trace",
         {100, 150, 200, 250, 300, 350, 400},
         0,
         {"--min-offset-m", "150", "--max-offset-m", "360", "--every", "2"},
         {1, 3, 5},
         "150.000",
         "100.000"},
    };
    for (const auto& c : cases) {
        scratch_directory dir;
        write_gather(dir.file("in.sgy"), traces_at(c.offsets, 3, c.scalar), 2000);
        std::vector<std::string> arguments = c.options;
        arguments.push_back("in.sgy");
        const tool_run run = run_tool(dir, arguments);
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
        const int ntr = static_cast<int>(c.traces.size());
        // parmmod is one line: the number of traces, the samples per trace and the sample interval
        // in microseconds.
        EXPECT_EQ(read_text(dir.file("parmmod")), std::to_string(ntr) + " 3 2000\n") << c.what;
        // The newlines on both sides make the text match a whole line, so a longer number or a
        // mention in another sentence does not count.
        EXPECT_NE(run.out.find("\n min_x_m = " + std::string(c.min_x_m) + "\n"), std::string::npos)
            << c.what << ": " << run.out;
        EXPECT_NE(run.out.find("\n data_x_inc_m = " + std::string(c.data_x_inc_m) + "\n"),
                  std::string::npos)
            << c.what << ": " << run.out;
        EXPECT_NE(run.out.find("\n base_file = traces.bin\n"), std::string::npos) << c.what;
        const std::vector<float> amp = read_panel(dir, "traces.bin", ntr, 3);
        for (int k = 0; k < ntr; ++k) {
            for (int i = 0; i < 3; ++i) {
                // Exact equality works because the expected value is computed by the same float
                // expression as in traces_at, and the samples are stored as 4-byte floats without
                // a gain.
                EXPECT_EQ(amp[static_cast<std::size_t>(k + i * ntr)],
                          static_cast<float>(c.traces[static_cast<std::size_t>(k)]) + 0.01f * i)
                    << c.what << ": trace " << k + 1 << " sample " << i + 1;
            }
        }
    }
}

TEST(SegyTool, CutsTheTracesAtMaxTimeAndReadsSeismicUnix) {
    scratch_directory dir;
    std::vector<test_trace> traces = traces_at({100, 200}, 10);
    // The delay of 250 ms must come back as the panel's start time, min_t_s = 0.250. It does not
    // enter --max-time-s, which counts from the first sample.
    for (auto& t : traces) t.delay_ms = 250;
    write_gather(dir.file("in.su"), traces, 4000, true);
    // Samples at 0, 4, ..., 36 ms after the first; up to 0.02 s keeps six.
    const tool_run run =
        run_tool(dir, {"--su", "--max-time-s", "0.02", "--name", "gather.bin", "in.su"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 0.02 s at 4 ms is five intervals, hence six samples with both ends included.
    EXPECT_EQ(read_text(dir.file("parmmod")), "2 6 4000\n");
    EXPECT_NE(run.out.find("\n min_t_s = 0.250\n"), std::string::npos) << run.out;
    const std::vector<float> amp = read_panel(dir, "gather.bin", 2, 6);
    // Trace 1, sample 5 is the last value kept: 1 + 5/100.
    EXPECT_EQ(amp[1 + 5 * 2], 1.05f);
    // Each of the two traces takes 8 bytes beside its six 4-byte samples: 2 * 32 = 64 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir.file("gather.bin")), 2u * (8 + 4 * 6));
}

// Splits at newlines and leaves them out. Text after the last newline is dropped, so a final line
// without one would be missing from the count.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, end = 0;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(SegyTool, WritesTheValuesIntoTheConfigurationKeepingEveryOtherByte) {
    scratch_directory dir;
    write_gather(dir.file("in.sgy"), traces_at({1200, 1250, 1300}, 2), 1000);
    std::string config;
    for (int line = 1; line <= 20; ++line) {
        std::string key = "key_of_line_" + std::to_string(line);
        // The key padded to 35 characters and the "= " after it put every value at position 37,
        // which is where the checks below cut the lines.
        key.resize(35, ' ');
        config += key + "= " +
                  (line == 4   ? "  5.0"
                   : line == 7 ? "    10"
                               : "old value") +
                  (line == 12 ? "   trailing words" : "") + "\n";
    }
    write_text(dir.file("raykite.config"), config);
    const tool_run run = run_tool(dir, {"--config", "raykite.config", "in.sgy"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string updated = read_text(dir.file("raykite.config"));
    const std::vector<std::string> before = lines_of(config), after = lines_of(updated);
    ASSERT_EQ(after.size(), 20u);
    EXPECT_EQ(updated.back(), '\n');
    for (std::size_t k = 0; k < 20; ++k) {
        if (k == 0 || k == 2 || (k >= 4 && k <= 6)) {
            EXPECT_EQ(after[k].substr(0, 37), before[k].substr(0, 37)) << "line " << k + 1;
        } else {
            EXPECT_EQ(after[k], before[k]) << "line " << k + 1;
        }
    }
    // The ten characters of the name are padded to a field of 40, the longest name --name accepts,
    // so nothing of the old value is left behind it.
    EXPECT_EQ(after[0].substr(37), "traces.bin" + std::string(30, ' '));
    // raykite shows the imported traces: "yes  " in the five columns the reader looks at,
    // the rest of the old text untouched.
    EXPECT_EQ(after[2].substr(37), "yes  alue");
    // The values read back as the configuration reader reads them.
    float min_t = -1, min_x = -1, spacing = -1;
    // Each value is read from the first 10 characters after the key with 3 decimals. The variables
    // start at -1, which none of the expected values equals, so a value left unset would fail
    // below.
    ASSERT_TRUE(read_real_field(after[4].substr(37), 10, 3, min_t));
    ASSERT_TRUE(read_real_field(after[5].substr(37), 10, 3, min_x));
    ASSERT_TRUE(read_real_field(after[6].substr(37), 10, 3, spacing));
    EXPECT_EQ(min_t, 0.0f);
    // The offsets 1200, 1250 and 1300 m give a first trace at 1200 m and a spacing of 50 m.
    EXPECT_EQ(min_x, 1200.0f);
    EXPECT_EQ(spacing, 50.0f);
    // The new field is 10 characters wide and covers the six of the old "    10" completely, so
    // the line ends with it.
    EXPECT_EQ(after[6], before[6].substr(0, 37) + "    50.000");
    // No temporary file is left beside the configuration.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    EXPECT_EQ(files, 6u);  // in.sgy, raykite.config, traces.bin, parmmod, tool.out, tool.err
}

// `message` is a part of the expected error text, not all of it. `ns` is set per case because one
// refusal depends on the trace length.
struct refusal_case {
    const char* what;
    std::vector<std::int32_t> offsets;
    int ns;
    std::vector<std::string> arguments;  // "in.sgy" is the gather made here
    const char* message;
};

TEST(SegyTool, RefusesWithOneClearLineAndWritesNothing) {
    // The grid runs from the first to the last offset in equal steps. For 100, 200, 400 m the step
    // is 300 / 2 = 150 m, so the middle trace belongs at 250 m and lies 50 m off. For 100, 200,
    // 330 m the step is 115 m and the middle trace lies 15 m off, above 0.1 * 115 = 11.5 m. With 1
    // ms samples, 4000 of them reach 3.999 s.
    const std::vector<refusal_case> cases = {
        {"offsets all zero",
         {0, 0, 0},
         3,
         {"in.sgy"},
         "every offset (trace header bytes 37-40) is zero"},
        {"irregular spacing",
         {100, 200, 400},
         3,
         {"in.sgy"},
         "not regularly spaced: a trace lies 50.000 m off the grid of 150.000 m from 100.000 m"},
        {"irregular within a wider tolerance",
         {100, 200, 330},
         3,
         {"--tolerance", "0.1", "in.sgy"},
         "more than the tolerance of 11.500 m"},
        {"one trace", {100, -100}, 3, {"in.sgy"}, "only one trace has the offsets asked for"},
        {"no trace",
         {100, 200},
         3,
         {"--min-offset-m", "500", "in.sgy"},
         "no trace has the offsets asked for"},
        {"too many samples",
         {100, 200},
         4001,
         {"in.sgy"},
         "4001 samples per trace, more than the 4000 raykite's panel holds; keep fewer with "
         "--max-time-s (at most 3.999 s here)"},
        {"missing file",
         {100, 200},
         3,
         {"absent.sgy"},
         "raykite-segy: cannot open absent.sgy: No such file or directory"},
        {"a directory", {100, 200}, 3, {"."}, "raykite-segy: cannot open .: Is a directory"},
        {"not SEG-Y", {100, 200}, 3, {"tool.out"}, "too short for the 3600-byte SEG-Y file header"},
        {"unknown option",
         {100, 200},
         3,
         {"--sides", "both", "in.sgy"},
         "raykite-segy: unknown option --sides"},
        {"bad side", {100, 200}, 3, {"--side", "left", "in.sgy"}, "--side takes positive"},
        {"bad number",
         {100, 200},
         3,
         {"--every", "two", "in.sgy"},
         "--every needs a whole number, not \"two\""},
        {"name too long",
         {100, 200},
         3,
         {"--name", std::string(41, 'n'), "in.sgy"},
         "needs a plain file name of 1 to 40 characters"},
        // Names of directories, or of files elsewhere, are no plain file names.
        {"name ..", {100, 200}, 3, {"--name", "..", "in.sgy"}, "--name ..: needs a plain file name"},
        {"name .", {100, 200}, 3, {"--name", ".", "in.sgy"}, "--name .: needs a plain file name"},
        {"name with a slash",
         {100, 200},
         3,
         {"--name", "sub/traces.bin", "in.sgy"},
         "--name sub/traces.bin: needs a plain file name"},
        {"no input", {100, 200}, 3, {}, "raykite-segy: no input file"},
        {"configuration missing",
         {100, 200},
         3,
         {"--config", "none.config", "in.sgy"},
         "cannot open the configuration none.config"},
    };
    for (const auto& c : cases) {
        scratch_directory dir;
        // Written for each case, even where the arguments name another input, so the refusal comes
        // from the arguments and not from an empty directory.
        write_gather(dir.file("in.sgy"), traces_at(c.offsets, c.ns), 1000);
        const tool_run run = run_tool(dir, c.arguments);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        // The first newline is also the last character, so the message is exactly one complete
        // line. The check before it has already ruled out an empty text.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.what << ": " << run.err;
        // Neither output may exist after a refusal, not even the small parmmod: a reader could
        // take it for the description of a panel that was not written.
        EXPECT_FALSE(std::filesystem::exists(dir.file("parmmod"))) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.file("traces.bin"))) << c.what;
    }
}

TEST(SegyTool, HelpDescribesTheOptions) {
    scratch_directory dir;
    // No input file is given, which is refused without --help, so status 0 also shows that help is
    // answered before the input is asked for.
    const tool_run run = run_tool(dir, {"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* option :
         {"--su", "--side", "--min-offset-m", "--max-offset-m", "--every", "--max-time-s",
          "--tolerance", "--output-dir", "--name", "--config"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST(SegyTool, GainsEachTraceBeforeWritingAndSaysSo) {
    scratch_directory dir;
    write_gather(dir.file("g.sgy"), traces_at({100, 200, 300}, 20), 4000);
    // The import without a gain comes first to show that the word appears in the output only when
    // a gain was asked for. The second import then replaces traces.bin in the same directory, and
    // the panel read below is the gained one.
    const tool_run plain = run_tool(dir, {"g.sgy"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("gain"), std::string::npos) << plain.out;
    const tool_run run = run_tool(dir, {"--gain", "max", "g.sgy"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n gain: each trace divided by its largest absolute sample\n"),
              std::string::npos)
        << run.out;
    // Trace k holds k + i/100: its largest sample, the last, becomes 1.
    const std::vector<float> amp = read_panel(dir, "traces.bin", 3, 20);
    for (int k = 0; k < 3; ++k) {
        // Index 19 is the last of 20 samples, where trace k holds k + 0.19, its own maximum.
        // Dividing all traces by one common maximum would give 1 for the last trace only.
        EXPECT_FLOAT_EQ(amp[static_cast<std::size_t>(k + 19 * 3)], 1.0f) << "trace " << k;
        // Sample 10 checks the scale within the trace: 0.1 / 0.19 = 0.526 for trace 0, 2.1 / 2.19
        // = 0.959 for trace 2. The comparison allows for rounding in the division.
        EXPECT_FLOAT_EQ(amp[static_cast<std::size_t>(k + 10 * 3)], (k + 0.1f) / (k + 0.19f));
    }
    // The window equals one sample interval of this 4 ms gather, which the tool must refuse as too
    // short.
    const tool_run refused = run_tool(dir, {"--gain", "agc", "--agc-window-s", "0.004", "g.sgy"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("g.sgy: the AGC window of 0.004 s is shorter"), std::string::npos)
        << refused.err;
    EXPECT_EQ(run_tool(dir, {"--gain", "loud", "g.sgy"}).status, 1);
    // Without --gain agc the window would have no effect, so the tool must reject the option
    // rather than ignore it.
    const tool_run stray = run_tool(dir, {"--agc-window-s", "0.5", "g.sgy"});
    EXPECT_NE(stray.err.find("--agc-window-s applies to --gain agc only"), std::string::npos);
}

// A sample that is not a number, kept, would become a panel of NaN under a gain; beyond the
// samples kept it does no harm.
TEST(SegyTool, RefusesANonFiniteSampleNamingItsTraceAndSample) {
    struct case_row {
        const char* what;
        float value;
        std::vector<std::string> options;
        const char* message;  // empty: imported
    };
    // The messages count from 1: traces[1].samples[3] is trace 2, sample 4. At 1 ms, --max-time-s
    // 0.002 keeps the samples at 0, 1 and 2 ms, so the fourth is outside the panel and the import
    // must succeed.
    const std::vector<case_row> cases = {
        {"NaN", NAN, {"g.sgy"}, "g.sgy: trace 2, sample 4 is NaN; a panel holds finite"},
        {"+Inf with a gain", INFINITY, {"--gain", "max", "g.sgy"}, "g.sgy: trace 2, sample 4 is +Inf"},
        {"-Inf", -INFINITY, {"g.sgy"}, "g.sgy: trace 2, sample 4 is -Inf"},
        {"NaN after the samples kept", NAN, {"--max-time-s", "0.002", "g.sgy"}, ""},
    };
    for (const auto& c : cases) {
        scratch_directory dir;
        std::vector<test_trace> traces = traces_at({100, 200, 300}, 6);
        traces[1].samples[3] = c.value;
        write_gather(dir.file("g.sgy"), traces, 1000);
        const tool_run run = run_tool(dir, c.options);
        if (*c.message == '\0') {
            ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
            const std::vector<float> amp = read_panel(dir, "traces.bin", 3, 3);
            // Trace 1, sample 2 is the last sample kept of the trace with the NaN, still 1.02.
            EXPECT_FLOAT_EQ(amp[1 + 2 * 3], 1.02f) << c.what;
            continue;
        }
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.what << ": " << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("traces.bin"))) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.file("parmmod"))) << c.what;
    }
}

// The sample count is an unsigned field: 65535 is a count, not a missing one.
TEST(SegyTool, ReadsTheLargestSampleCountTheHeadersHold) {
    scratch_directory dir;
    // 65535 is stored as ff ff, which a signed 16-bit reading would turn into -1.
    write_gather(dir.file("long.sgy"), traces_at({100, 200}, 65535), 1000);
    const tool_run refused = run_tool(dir, {"long.sgy"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("long.sgy: 65535 samples per trace, more than the 4000"),
              std::string::npos)
        << refused.err;
    // The same file is accepted once cut: 0.003 s at 1 ms keeps four samples. The limit of 4000
    // thus applies to the samples kept, not to the count in the file.
    const tool_run run = run_tool(dir, {"--max-time-s", "0.003", "long.sgy"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_text(dir.file("parmmod")), "2 4 1000\n");
    const std::vector<float> amp = read_panel(dir, "traces.bin", 2, 4);
    EXPECT_FLOAT_EQ(amp[1 + 3 * 2], 1.03f);
}

// The recorded OBS gather: big-endian IBM floats, 176 traces of 2001 samples at 5 ms, offsets
// in bytes 37-40 with scalar 0.
TEST(SegyTool, ImportsTheRecordedObsGather) {
    const auto gather = testing_support::shared_data() / "hikurangi_obs_gather.segy";
    // The recording is not made by the test, so a checkout without it skips the test and says so
    // instead of failing.
    if (!std::filesystem::exists(gather)) {
        GTEST_SKIP() << "shared data not found at " << gather << "; the OBS import is not tested";
    }
    constexpr int ns = 2001;
    // The offsets straight from the trace headers, independently of segyio.
    const std::string bytes = read_text(gather.string());
    std::vector<int> positive;
    // A step is 240 header bytes and 2001 samples of 4 bytes, 8244 in all. The condition keeps the
    // header read inside the file if its end is cut.
    for (std::size_t at = 3600; at + 240 <= bytes.size(); at += 240 + 4 * ns) {
        std::uint32_t raw = 0;
        // The cast to unsigned char matters for bytes of 0x80 and above: where char is signed they
        // would extend to ones and overwrite the higher bytes already gathered.
        for (int b = 0; b < 4; ++b) raw = raw << 8 | static_cast<unsigned char>(bytes[at + 36 + b]);
        const auto offset = static_cast<std::int32_t>(raw);
        // The same lower limit as --min-offset-m 200 in the import below; the two must change
        // together. With scalar 0 the raw values are metres.
        if (offset >= 200) positive.push_back(offset);
    }
    std::sort(positive.begin(), positive.end());
    const int ntr = static_cast<int>(positive.size());
    char min_x[32], spacing[32];
    std::snprintf(min_x, sizeof min_x, "%.3f", static_cast<double>(positive.front()));
    // The expected spacing is the mean over the whole range, from ntr traces and ntr - 1 gaps, as
    // in the refusal cases above, not the distance of two neighbours.
    std::snprintf(spacing, sizeof spacing, "%.3f",
                  static_cast<double>(positive.back() - positive.front()) / (ntr - 1));

    scratch_directory dir;
    // All positive offsets: the near traces, closer than 50 m apart, break the grid.
    const tool_run refused = run_tool(dir, {gather.string()});
    EXPECT_EQ(refused.status, 1);
    // 97 positive offsets here against 93 from 200 m on: the four nearer traces are what the
    // option removes.
    EXPECT_NE(refused.err.find("the 97 chosen offsets are not regularly spaced"), std::string::npos)
        << refused.err;

    const tool_run run = run_tool(dir, {"--min-offset-m", "200", gather.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ntr, 93);
    EXPECT_EQ(read_text(dir.file("parmmod")), std::to_string(ntr) + " 2001 5000\n");
    EXPECT_NE(run.out.find("\n min_x_m = " + std::string(min_x) + "\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n data_x_inc_m = " + std::string(spacing) + "\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n min_t_s = 0.000\n"), std::string::npos) << run.out;

    // The first arrival on the nearest trace (216 m) is the direct water wave, due at
    // sqrt(1.2^2 + 0.216^2) / 1.5 = 0.81 s: the first sample above a fifth of the trace's
    // largest amplitude must lie within 0.7 to 0.95 s (noise before it stays well below).
    const std::vector<float> amp = read_panel(dir, "traces.bin", ntr, ns);
    // Only panel trace 0, the nearest, is searched, so the index steps by ntr from one sample to
    // the next.
    float largest = 0.0f;
    for (int i = 0; i < ns; ++i)
        largest = std::max(largest, std::fabs(amp[static_cast<std::size_t>(i * ntr)]));
    // On an all-zero trace the threshold would be 0 and the search below would run to the end;
    // stopping here names the real cause.
    ASSERT_GT(largest, 0.0f);
    int first = 0;
    while (first < ns && std::fabs(amp[static_cast<std::size_t>(first * ntr)]) <= 0.2f * largest) {
        ++first;
    }
    // The panel starts at 0 s, checked above, so the sample index times 5 ms is the time itself.
    // The limits correspond to samples 140 and 190.
    const double onset_s = first * 0.005;
    EXPECT_GE(onset_s, 0.7);
    EXPECT_LE(onset_s, 0.95);
}

// A SEG-2 hammer shot mid-line, told by its content: receivers on both sides, placed by the
// geometry files, recorded from 0.2 s before the shot; without the files the descriptor
// strings' station indices would place them 1 m apart from index 14.
TEST(SegyTool, ImportsASeg2RecordPlacedByItsGeometryFiles) {
    const auto folder = testing_support::shared_data() / "shallow_seg2";
    // Like the OBS gather, the record and its geometry files come from the shared data, and the
    // test is skipped where they are absent.
    if (!std::filesystem::exists(folder)) {
        GTEST_SKIP() << "shared data not found at " << folder << "; the SEG-2 import is not tested";
    }
    const std::string record = (folder / "Rec_00016.seg2").string();
    scratch_directory dir;
    const tool_run run =
        run_tool(dir, {"--side", "both", "--max-time-s", "0.5", "--shots", (folder / "shots.geo").string(), "--receivers",
                       (folder / "receivers.geo").string(), record});
    ASSERT_EQ(run.status, 0) << run.err;
    // 0.5 s at 0.25 ms is 2000 intervals, hence 2001 samples. The time is counted from the first
    // sample, so the panel ends 0.3 s after the shot.
    EXPECT_EQ(read_text(dir.file("parmmod")), "60 2001 250\n");
    EXPECT_NE(run.out.find("\n min_t_s = -0.200\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n min_x_m = -27.990\n"), std::string::npos) << run.out;
    // Receiver 60 at 59.16 m, the shot at 27.99 m.
    EXPECT_NE(run.out.find("offsets -27.990 m to 31.170 m"), std::string::npos) << run.out;
    // The stations the geometry files placed the traces by, in panel order: shot point 15,
    // receivers 1 to 60 from the most negative offset.
    std::string stations;
    // One line per trace, shot point and receiver. The loop runs upwards because receiver numbers
    // rise with the offset along this line.
    for (int receiver = 1; receiver <= 60; ++receiver) stations += "15 " + std::to_string(receiver) + "\n";
    EXPECT_EQ(read_text(dir.file("traces.bin.stations")), stations);

    // Placed by the strings' locations the stations are not known: no stations file, and
    // the one of the import before is gone.
    const tool_run by_strings = run_tool(dir, {"--side", "both", "--max-time-s", "0.5", record});
    ASSERT_EQ(by_strings.status, 0) << by_strings.err;
    // Sixty receivers 1 m apart, the first 14 m before the shot: -14 m to -14 + 59 = 45 m. This
    // differs from the range above, which shows that the geometry files really placed the traces
    // there.
    EXPECT_NE(by_strings.out.find("offsets -14.000 m to 45.000 m"), std::string::npos)
        << by_strings.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("traces.bin.stations")));

    // Shot point 3 replaces the record's own 15 and moves only the shot: receiver 60 at 59.16 m
    // now has the offset 55.20 m, so the shot is at 3.96 m. The time shift is added to the start,
    // -0.200 + 0.010 = -0.190 s.
    const tool_run shifted = run_tool(dir, {"--side", "both", "--max-time-s", "0.5", "--shot-point", "3", "--time-shift-s",
                                            "0.01", "--shots", (folder / "shots.geo").string(),
                                            "--receivers", (folder / "receivers.geo").string(),
                                            record});
    ASSERT_EQ(shifted.status, 0) << shifted.err;
    EXPECT_NE(shifted.out.find("\n min_t_s = -0.190\n"), std::string::npos) << shifted.out;
    EXPECT_NE(shifted.out.find("offsets -3.960 m to 55.200 m"), std::string::npos) << shifted.out;

    // A shot point absent from the geometry file must end the run; falling back to the record's
    // own would place the traces wrongly without a word.
    const tool_run missing = run_tool(dir, {"--shot-point", "99", "--shots",
                                            (folder / "shots.geo").string(), record});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("shot point 99 is not in the geometry file"), std::string::npos)
        << missing.err;
}

}  // namespace
}  // namespace raykite
