// The SEG-2 reader and the placing of traces, on records built byte by byte and on the four
// recorded hammer shots of the shared data.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <utility>
#include <filesystem>
#include <fstream>

#include "core/raykite_error.h"
#include "gather/seg2_file.h"
#include "gather/station_geometry.h"
#include "tests/common/seg2_bytes.h"
#include "tests/common/test_files.h"

namespace raykite {
namespace {

using namespace raykite::testing_support;

// Shared by the traces of record_of. One keyword is in lower case to test matching regardless of
// case, and no source location is given, so the reader must leave that value empty.
const std::vector<std::string> trace_strings = {"DELAY 0.05", "SAMPLE_INTERVAL 0.001",
                                                "RECEIVER_STATION_NUMBER 7",
                                                "source_station_number 3",
                                                "RECEIVER_LOCATION 12.5 0 0"};

// Builds two identical traces, so a test can spoil one and check which trace the reader names. The
// last two members of each trace, raw bytes and claimed sample count, start empty and zero; tests
// that need their own data block or a false count set them afterwards.
seg2_test_record record_of(int format, bool big, std::vector<double> samples) {
    seg2_test_record record;
    record.format = format;
    record.big_endian = big;
    record.file_strings = {"ACQUISITION_DATE 17/10/2021", "UNITS METER"};
    record.traces = {{samples, trace_strings, {}, 0}, {samples, trace_strings, {}, 0}};
    return record;
}

// Every format in both byte orders gives back the samples written, with the strings.
TEST(Seg2File, ReadsEveryFormatInBothByteOrders) {
    const std::vector<double> samples = {0.0, 1.0, -2.0, 32767.0, -32768.0, 3.0, -7.0};
    struct format_case {
        int format;
        std::vector<double> samples;
    };
    // Values are chosen per format: format 1 gets both ends of the 16-bit range, and format 2 gets
    // integers beyond it that a float still holds exactly, such as -16777216, which is -2^24.
    const format_case cases[] = {
        {1, samples},
        {2, {0.0, 1.0, -2.0, 2000000.0, -16777216.0}},
        {4, {0.0, 0.25, -1.5e-6, 3.0e8, -7.0}},
        {5, {0.0, 0.1, -1.0e-3, 12345.678, -0.5}},
    };
    for (const format_case& c : cases) {
        for (const bool big : {false, true}) {
            SCOPED_TRACE("format " + std::to_string(c.format) + (big ? " big" : " little"));
            const seg2_gather gather =
                parse_seg2(seg2_record_bytes(record_of(c.format, big, c.samples)), "made.seg2");
            ASSERT_EQ(gather.traces.size(), 2u);
            EXPECT_DOUBLE_EQ(gather.sample_interval_s, 0.001);
            EXPECT_EQ(gather.strings, (std::vector<std::string>{"ACQUISITION_DATE 17/10/2021",
                                                                "UNITS METER"}));
            // The second trace is examined because reaching it also depends on the second trace
            // pointer and on the first trace not disturbing what follows.
            const seg2_trace& trace = gather.traces[1];
            ASSERT_EQ(trace.samples.size(), c.samples.size());
            for (std::size_t k = 0; k < c.samples.size(); ++k) {
                // Compared without tolerance: the only rounding allowed is the one conversion to
                // float, which matters for values such as 0.1 in format 5.
                EXPECT_EQ(trace.samples[k], static_cast<float>(c.samples[k])) << k;
            }
            EXPECT_EQ(trace.strings, trace_strings);
            EXPECT_DOUBLE_EQ(trace.delay_s, 0.05);
            EXPECT_EQ(trace.receiver_station, 7);
            EXPECT_EQ(trace.source_station, 3);  // keywords in either case
            EXPECT_EQ(trace.receiver_location_m, 12.5);
            EXPECT_FALSE(trace.source_location_m.has_value());
        }
    }
}

// Format 3: four exponents in one word, then four mantissas; value mantissa * 2^exponent.
TEST(Seg2File, UnpacksTwentyBitSamples) {
    // Pairs of exponent and mantissa. {3, -1} gives -1 * 8 = -8, and {1, -32768} gives -65536. Six
    // samples fill one group of four and leave a second group partly used.
    const std::vector<std::pair<int, int>> packed = {{0, 5},    {3, -1},   {15, 1}, {1, -32768},
                                                     {2, 1000}, {0, 32767}};
    for (const bool big : {false, true}) {
        seg2_test_record record = record_of(3, big, {});
        for (seg2_test_trace& trace : record.traces) {
            trace.raw = packed_20_bit(packed, big);
            // The samples member is empty here, so the count has to be stated explicitly for the
            // raw block.
            trace.samples_claimed = static_cast<std::uint32_t>(packed.size());
        }
        const seg2_gather gather = parse_seg2(seg2_record_bytes(record), "packed.seg2");
        const std::vector<float> expected = {5.0f, -8.0f, 32768.0f, -65536.0f, 4000.0f, 32767.0f};
        EXPECT_EQ(gather.traces[0].samples, expected) << (big ? "big" : "little");
    }
}

// Format 3 from its bytes, written out here rather than by the record builder: per group of
// four samples ten bytes, a 16-bit word whose four nibbles from the lowest up are the samples'
// exponents, then the four samples' 16-bit two's-complement mantissas, each word in the
// file's byte order; a sample is mantissa * 2^exponent. The cases take the extremes of both
// (exponents 0 and 15, mantissas -32768, -1, 1 and 32767) and a last group of two samples,
// whose unused mantissas are left as they were written.
TEST(Seg2File, ReadsTwentyBitSamplesBitExactly) {
    // Little-endian bytes of four groups, and the fourteen samples they hold.
    const std::uint8_t little[] = {
        0x00, 0x00, 0x01, 0x00, 0xff, 0x7f, 0x00, 0x80, 0xff, 0xff,  // exponents 0 0 0 0
        0xff, 0xff, 0x01, 0x00, 0xff, 0x7f, 0x00, 0x80, 0xff, 0xff,  // exponents 15 15 15 15
        0xa1, 0xf3, 0x03, 0x00, 0xfe, 0xff, 0x00, 0x01, 0x00, 0xc0,  // exponents 1 10 3 15
        0x21, 0x00, 0x05, 0x00, 0xfb, 0xff, 0x34, 0x12, 0x78, 0x56,  // exponents 1 2, two samples
    };
    // Third group worked through: the exponent word is 0xf3a1, whose nibbles from the lowest are
    // 1, 10, 3 and 15. The mantissas 3, -2, 256 and -16384 then give 6, -2048, 2048 and
    // -536870912. Each value has few enough significant bits for a float to hold it exactly, so
    // the comparison below can be exact.
    const std::vector<float> expected = {
        1.0f, 32767.0f, -32768.0f, -1.0f,
        32768.0f, 32767.0f * 32768.0f, -1073741824.0f, -32768.0f,
        6.0f, -2048.0f, 2048.0f, -536870912.0f,
        10.0f, -20.0f,
    };
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        std::vector<std::uint8_t> block(std::begin(little), std::end(little));
        if (big) {
            // Swapping the bytes within each 16-bit word gives the big-endian block; the order of
            // the words, and so of the mantissas, stays the same.
            for (std::size_t k = 0; k + 1 < block.size(); k += 2) std::swap(block[k], block[k + 1]);
        }
        seg2_test_record record = record_of(3, big, {});
        record.traces[0].raw = block;
        record.traces[0].samples_claimed = static_cast<std::uint32_t>(expected.size());
        // A claim of more samples than the groups hold is refused.
        record.traces[1].raw = block;
        // Four groups hold 16 samples in 40 bytes. A 17th needs a fifth group, hence the 50 bytes
        // in the message. The first trace is sound, so the refusal must name trace 2.
        record.traces[1].samples_claimed = 17;
        try {
            parse_seg2(seg2_record_bytes(record), "packed.seg2");
            ADD_FAILURE() << "17 samples in four groups were read";
        } catch (const raykite_error& e) {
            EXPECT_STREQ(e.what(), "packed.seg2: trace 2: 17 samples need 50 bytes, more than "
                                   "its data block's 40");
        }
        // Replaces the over-claiming trace with the sound one, so that the same record can now be
        // parsed.
        record.traces[1] = record.traces[0];
        const seg2_gather gather = parse_seg2(seg2_record_bytes(record), "packed.seg2");
        ASSERT_EQ(gather.traces[0].samples.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(gather.traces[0].samples[k], expected[k]) << "sample " << k + 1;
        }
    }
}

// Each malformed record is refused in one line that names the file and the fault.
TEST(Seg2File, RefusesMalformedRecordsInOneLine) {
    const std::string good = seg2_record_bytes(record_of(4, false, {1.0, 2.0, 3.0, 4.0}));
    // The bytes 22 44 are the trace block id 0x4422 in little-endian order. Searching for them
    // gives the trace's position without counting the length of the file strings before it.
    const std::size_t first_trace = good.find("\x22\x44");
    ASSERT_NE(first_trace, std::string::npos);
    // Overwrites as many bytes as it is given, so the file's length and the other offsets stay as
    // they were and only the intended field is wrong.
    auto changed = [&](std::size_t at, std::string with) {
        std::string bytes = good;
        bytes.replace(at, with.size(), with);
        return bytes;
    };
    seg2_test_record too_many = record_of(4, false, {1.0, 2.0});
    // The claim is 1000 samples of 4 bytes, 4000 bytes, against a block holding two samples, 8
    // bytes.
    too_many.traces[1].samples_claimed = 1000;
    seg2_test_record no_interval = record_of(4, false, {1.0});
    no_interval.traces[0].strings = {"DELAY 0"};
    seg2_test_record other_interval = record_of(4, false, {1.0});
    // The first trace keeps its 0.001 s, so the conflict shows up only when the second one is
    // read.
    other_interval.traces[1].strings = {"SAMPLE_INTERVAL 0.002"};
    struct refusal {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // Replacements containing a zero byte are built with an explicit length, since a plain literal
    // would end at the zero. The pointer at byte 32 becomes 0x000fffff, far past the end of this
    // small file, and the pointer block size at byte 4 becomes 0xfff0, the 65520 of the message.
    const refusal cases[] = {
        {"truncated", good.substr(0, good.size() - 3), "run beyond the end of the file"},
        {"cut in the file descriptor", good.substr(0, 20), "too short for a SEG-2 file descriptor"},
        {"wrong file block id", changed(0, "\x55\x3b"), "no SEG-2 block id"},
        {"wrong trace block id", changed(first_trace, "\x23\x44"), "has no trace block id"},
        {"pointer beyond the end", changed(32, std::string("\xff\xff\x0f\x00", 4)),
         "beyond the end of the file"},
        {"pointers beyond the end", changed(4, std::string("\xf0\xff", 2)),
         "trace pointers (65520 bytes) do not fit"},
        {"sample count too large", seg2_record_bytes(too_many),
         "1000 samples need 4000 bytes, more than its data block's 8"},
        {"unknown format", changed(first_trace + 12, "\x07"), "data format code 7"},
        {"revision", changed(2, std::string("\x02\x00", 2)), "SEG-2 revision 2"},
        {"no sample interval", seg2_record_bytes(no_interval), "no SAMPLE_INTERVAL"},
        {"differing intervals", seg2_record_bytes(other_interval),
         "trace 2: sample interval 0.002 s differs"},
    };
    for (const refusal& c : cases) {
        try {
            parse_seg2(c.bytes, "bad.seg2");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const raykite_error& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with("bad.seg2")) << c.what << ": " << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << c.what << ": " << message;
        }
    }
}

TEST(StationGeometry, ReadsGeometryFilesAndRefusesBadLines) {
    // Covers tabs and spaces, a comment line, a blank line and a trailing comment. Station 3 gives
    // x alone, so its y must come out as 0.
    const station_table table =
        parse_station_table("1\t0.00\t0\t0.\n# comment\n\n2 0.94 1.5 -2 # end\n3 1.92\n", "r.geo");
    ASSERT_EQ(table.size(), 3u);
    EXPECT_DOUBLE_EQ(table.at(2).x_m, 0.94);
    EXPECT_DOUBLE_EQ(table.at(2).y_m, 1.5);
    EXPECT_DOUBLE_EQ(table.at(2).z_m, -2.0);
    EXPECT_DOUBLE_EQ(table.at(3).y_m, 0.0);
    // The messages count lines from 1. A file with no station at all has no line to blame, so its
    // message carries the file name only.
    const std::pair<const char*, const char*> bad[] = {
        {"1 0\n1 2\n", "r.geo:2: station 1 is given twice"},
        {"1 0\n2 x 0 0\n", "r.geo:2: \"x\" is not a number"},
        {"1.5 0\n", "r.geo:1: station number 1.5 is not whole"},
        {"7\n", "r.geo:1: needs \"number x [y [z]]\""},
        {"# nothing\n", "r.geo: holds no station"},
    };
    for (const auto& [text, message] : bad) {
        try {
            parse_station_table(text, "r.geo");
            ADD_FAILURE() << text;
        } catch (const raykite_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

// Offsets are receiver minus shot, signed; the shot point correction and the time shift
// replace what the headers say; without tables the descriptor locations place the traces.
TEST(StationGeometry, PlacesTracesByStationOrByLocation) {
    // The header locations deliberately disagree with the tables below, so each offset shows which
    // source placed the trace. Receiver 1 lies at 3 - 5 = -2 by table but at 4 - 10 = -6 by
    // header.
    seg2_gather gather;
    gather.sample_interval_s = 0.001;
    for (const int receiver : {1, 2, 3}) {
        seg2_trace trace;
        trace.delay_s = 0.2;
        trace.source_station = 2;
        trace.receiver_station = receiver;
        trace.source_location_m = 10.0;
        trace.receiver_location_m = 4.0 * receiver;
        gather.traces.push_back(trace);
    }
    const station_table shots = {{2, {5.0, 0.0, 0.0}}, {3, {20.0, 0.0, 0.0}}};
    const station_table receivers = {{1, {3.0, 0.0, 0.0}}, {2, {9.0, 3.0, 0.0}},
                                     {3, {9.0, 0.0, 0.0}}};
    const auto by_table = place_traces(gather, &shots, &receivers, {}, "g");
    EXPECT_DOUBLE_EQ(by_table[0].offset_m, -2.0);
    EXPECT_DOUBLE_EQ(by_table[1].offset_m, 5.0);  // hypot(3, 4), on the side of x
    EXPECT_DOUBLE_EQ(by_table[2].offset_m, 4.0);
    // The start time is the delay with its sign turned: recording began 0.2 s before the shot.
    EXPECT_DOUBLE_EQ(by_table[2].start_s, -0.2);
    EXPECT_EQ(by_table[1].shot_station, 2);
    EXPECT_EQ(by_table[1].receiver_station, 2);

    // Shot point 3 at x = 20 overrides the header's station 2, so receiver 1 is at 3 - 20 = -17.
    // The shift is added to the start: -0.2 + 0.004 = -0.196.
    const auto corrected = place_traces(gather, &shots, &receivers, {3, 0.004}, "g");
    EXPECT_DOUBLE_EQ(corrected[0].offset_m, -17.0);
    EXPECT_EQ(corrected[0].shot_station, 3);
    EXPECT_DOUBLE_EQ(corrected[0].start_s, -0.196);

    const auto by_strings = place_traces(gather, nullptr, nullptr, {}, "g");
    EXPECT_DOUBLE_EQ(by_strings[0].offset_m, -6.0);
    EXPECT_DOUBLE_EQ(by_strings[2].offset_m, 2.0);

    // Station 9 is missing from the shot table, and the refusal must come with the first trace
    // rather than fall back to the header's own station.
    try {
        place_traces(gather, &shots, &receivers, {9, 0.0}, "g.seg2");
        ADD_FAILURE() << "shot point 9 accepted";
    } catch (const raykite_error& error) {
        EXPECT_STREQ(error.what(), "g.seg2: trace 1: shot point 9 is not in the geometry file");
    }
}

// The four hammer shots: 60 traces of 4096 samples at 0.25 ms, recorded from 0.2 s before
// the shot, placed by the .geo files; a sample value read straight from the file's bytes.
TEST(Seg2File, ReadsTheRecordedHammerShots) {
    const auto folder = shared_data() / "shallow_seg2";
    // Without the shared recordings the test is skipped instead of failing, so the synthetic tests
    // above can still run on their own.
    if (!std::filesystem::exists(folder)) {
        GTEST_SKIP() << "shared data not found at " << folder << "; the SEG-2 files are not tested";
    }
    const station_table shots = read_station_table((folder / "shots.geo").string());
    const station_table receivers = read_station_table((folder / "receivers.geo").string());
    // The shot point is listed separately from the file name because the two numbers can differ:
    // Rec_00016 belongs to shot point 15.
    struct record_case {
        const char* file;
        int shot_point;
        double shot_x_m;
    };
    for (const record_case& c : {record_case{"Rec_00001.seg2", 1, 0.0},
                                 record_case{"Rec_00002.seg2", 2, 1.92},
                                 record_case{"Rec_00003.seg2", 3, 3.96},
                                 record_case{"Rec_00016.seg2", 15, 27.99}}) {
        SCOPED_TRACE(c.file);
        const std::string path = (folder / c.file).string();
        const seg2_gather gather = read_seg2(path);
        ASSERT_EQ(gather.traces.size(), 60u);
        EXPECT_DOUBLE_EQ(gather.sample_interval_s, 0.00025);
        for (const seg2_trace& trace : gather.traces) {
            EXPECT_EQ(trace.samples.size(), 4096u);
            EXPECT_DOUBLE_EQ(trace.delay_s, 0.2);
            EXPECT_EQ(trace.source_station, c.shot_point);
        }
        const auto placed = place_traces(gather, &shots, &receivers, {}, path);
        for (std::size_t k = 0; k < placed.size(); ++k) {
            EXPECT_EQ(placed[k].receiver_station, static_cast<int>(k + 1));
            // Trace k + 1 is expected at receiver station k + 1, and its offset is the plain
            // difference in x between that receiver and the shot.
            EXPECT_DOUBLE_EQ(placed[k].offset_m, receivers.at(static_cast<int>(k + 1)).x_m - c.shot_x_m);
            EXPECT_DOUBLE_EQ(placed[k].start_s, -0.2);
        }
        // Trace 30's sample 1000, from its pointer, block size and the little-endian float.
        const std::string bytes = read_text(path);
        // Assembles the value from the highest byte down, so the result does not depend on the
        // host's byte order. The cast to unsigned char keeps bytes above 0x7f from being
        // sign-extended into the upper bits.
        auto u32 = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(b)]);
            return v;
        };
        // Trace pointers start at byte 32 and take 4 bytes each; trace 30 has index 29, so its
        // pointer is at 32 + 116 = 148.
        const std::size_t trace_at = u32(32 + 4 * 29);
        // The block size is a 16-bit field two bytes into the trace descriptor; the mask drops the
        // two following bytes that u32 also reads.
        const std::size_t block = u32(trace_at + 2) & 0xffff;
        // The samples begin right after the descriptor block, and index 1000 lies 4000 bytes into
        // them.
        const float sample = std::bit_cast<float>(u32(trace_at + block + 4 * 1000));
        EXPECT_EQ(gather.traces[29].samples[1000], sample);
        // A zero would make the equality above weak evidence, since silent or unread data could
        // match it too.
        EXPECT_NE(sample, 0.0f);
    }
}

}  // namespace
}  // namespace raykite
