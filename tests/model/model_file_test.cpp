/*
 * Checks the binary layer model format from both ends, as bytes on disk and as models in memory. A
 * file is a run of 36-byte records, each with seven little-endian floats between two length
 * markers of 28, and ends at the first record whose top velocity is below zero. Records built by
 * hand from bit patterns serve as expected output and as damaged input. Models are compared by
 * their bits, because comparing floats would fail on NaN and miss the sign of zero. A refused read
 * must leave the caller's model untouched, and a failed write must leave what was on disk.
 */
#include "model/model_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

using namespace std::string_literals;

#include "core/raykite_error.h"
#include "model/impossible_layer.h"
#include "support/model_test_support.h"

namespace raykite {
namespace {

using testing::file_bytes;
using testing::scratch_directory;
using testing::write_bytes;

// Shifting takes the lowest byte first whatever the byte order of the machine, so 28 becomes 1c 00
// 00 00.
std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>((value >> (8 * k)) & 0xffu);
    return bytes;
}

// One record from the bit patterns of its seven floats, with explicit markers.
std::string record(std::array<std::uint32_t, 7> bits, std::uint32_t head = 28,
                   std::uint32_t tail = 28) {
    // The markers count the 28 bytes of the seven floats and not themselves, so a whole record is
    // 4 + 28 + 4 = 36 bytes. Passing another head or tail makes a record with a broken frame
    // around good floats.
    std::string bytes = le32(head);
    for (const std::uint32_t b : bits) bytes += le32(b);
    return bytes + le32(tail);
}

constexpr std::uint32_t minus_one = 0xBF800000;  // -1.0f
constexpr std::uint32_t one = 0x3F800000;        // 1.0f

constexpr std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Gives the bit patterns of elements 1 to 25, one row per element. Rows 0 and 26 stay zero, and
// the layer count is not included, so tests compare nl separately.
std::array<std::array<std::uint32_t, 7>, 27> bits_of(const layer_model& m) {
    // This local name hides the function bits within the body, so the casts below have to be
    // written out.
    std::array<std::array<std::uint32_t, 7>, 27> bits{};
    for (int k = 1; k <= 25; ++k) {
        bits[k] = {std::bit_cast<std::uint32_t>(m.vt[k]),  std::bit_cast<std::uint32_t>(m.vb[k]),
                   std::bit_cast<std::uint32_t>(m.dz[k]),  std::bit_cast<std::uint32_t>(m.vst[k]),
                   std::bit_cast<std::uint32_t>(m.vsb[k]), std::bit_cast<std::uint32_t>(m.rhot[k]),
                   std::bit_cast<std::uint32_t>(m.rhob[k])};
    }
    return bits;
}

// A model whose every element differs from what an empty model holds.
layer_model filled_with(float value) {
    layer_model m;
    // The count of 7 differs from what the files in these tests hold, so a model that still has it
    // was not changed by the reader.
    m.nl = 7;
    for (auto* a : {&m.vt, &m.vb, &m.dz, &m.vst, &m.vsb, &m.rhot, &m.rhob}) a->fill(value);
    return m;
}

// With three layers, elements 1 to 3 are layers, element 4 is the terminating one and element 0 is
// not used. The terminating element carries a NaN with a payload, a negative zero and an infinity,
// which the reader would refuse in a layer.
TEST(ModelFile, ThreeLayersComeBackBitForBitIncludingTheTerminatingElement) {
    scratch_directory dir;
    layer_model m;
    m.nl = 3;
    const float nan_with_payload = std::bit_cast<float>(std::uint32_t{0x7FC01234});
    const float denormal = std::numeric_limits<float>::denorm_min();
    // Within the layers every value is one a layer can have, the ends of the velocity range
    // included; the terminating element is not checked and keeps whatever it holds.
    m.vt = {0, 1.5f, min_velocity_kmps, 6.1f, -2.5f};
    m.vb = {0, 1.5f, max_velocity_kmps, 6.9f, 7.25f};
    m.dz = {0, 0.1f, -0.0f, 123.4f, nan_with_payload};
    m.vst = {0, 0.0f, 1.1f, 3.5f, -0.0f};
    m.vsb = {0, -0.0f, 1.2f, denormal, 1e30f};
    m.rhot = {0, 1.0f, 2.0f, 2.5f, nan_with_payload};
    m.rhob = {0, 1.0f, 2.1f, 2.9f, std::numeric_limits<float>::infinity()};
    // Trailing blanks are not part of the name.
    write_model_file(dir.file("three.mod") + "   ", m, model_write_mode::replace);
    // Three layers and the terminating record make 4 * 36 = 144 bytes.
    ASSERT_EQ(file_bytes(dir.file("three.mod")).size(), 144u);

    layer_model back = filled_with(99.0f);
    read_model_file(dir.file("three.mod"), back);
    EXPECT_EQ(back.nl, 3);
    const auto want = bits_of(m);
    const auto got = bits_of(back);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(got[k], want[k]) << "element " << k;
    // Elements past the terminating one are not part of the file and stay as they were.
    EXPECT_EQ(back.vt[5], 99.0f);
}

TEST(ModelFile, LayoutIsLittleEndianRecordsOf36Bytes) {
    scratch_directory dir;
    layer_model m;
    m.nl = 3;
    m.vt = {0, 1.5f, 2.0f, 6.0f, -1.0f};
    m.vb = {0, 1.5f, 4.0f, 8.0f, 0.0f};
    m.dz = {0, 3.0f, 2.0f, 0.5f, 0.0f};
    m.vst = {0, 0.0f, 1.0f, 3.0f, 0.0f};
    m.vsb = {0, 0.0f, 2.0f, 4.0f, 0.0f};
    m.rhot = {0, 1.0f, 2.0f, 2.5f, 0.0f};
    m.rhob = {0, 1.0f, 2.5f, 3.0f, 0.0f};
    write_model_file(dir.file("layout.mod"), m, model_write_mode::create_new);
    // Each piece is one four-byte word, nine to a record. For example, 6.0f has the bits
    // 0x40C00000 and stands as 00 00 c0 40. The s suffix at the end is needed: it keeps the length
    // of the literal, while a conversion from a plain character pointer would stop at the first
    // zero byte.
    const std::string expected =
        "\x1c\0\0\0"
        "\0\0\xc0\x3f"
        "\0\0\xc0\x3f"
        "\0\0\x40\x40"
        "\0\0\0\0"
        "\0\0\0\0"
        "\0\0\x80\x3f"
        "\0\0\x80\x3f"
        "\x1c\0\0\0"
        "\x1c\0\0\0"
        "\0\0\0\x40"
        "\0\0\x80\x40"
        "\0\0\0\x40"
        "\0\0\x80\x3f"
        "\0\0\0\x40"
        "\0\0\0\x40"
        "\0\0\x20\x40"
        "\x1c\0\0\0"
        "\x1c\0\0\0"
        "\0\0\xc0\x40"
        "\0\0\0\x41"
        "\0\0\0\x3f"
        "\0\0\x40\x40"
        "\0\0\x80\x40"
        "\0\0\x20\x40"
        "\0\0\x40\x40"
        "\x1c\0\0\0"
        "\x1c\0\0\0"
        "\0\0\x80\xbf"
        "\0\0\0\0"
        "\0\0\0\0"
        "\0\0\0\0"
        "\0\0\0\0"
        "\0\0\0\0"
        "\0\0\0\0"
        "\x1c\0\0\0"s;
    // Checks the literal itself first, so that a slip in typing it is not taken for a fault of the
    // writer.
    ASSERT_EQ(expected.size(), 144u);
    const std::string bytes = file_bytes(dir.file("layout.mod"));
    ASSERT_EQ(bytes.size(), expected.size());
    // Comparing byte by byte lets a failure name its place: byte 40 is reported as record 2,
    // offset 4, the first byte of that layer's top velocity.
    for (std::size_t b = 0; b < bytes.size(); ++b) {
        EXPECT_EQ(static_cast<unsigned char>(bytes[b]), static_cast<unsigned char>(expected[b]))
            << "byte " << b << " (record " << b / 36 + 1 << ", offset " << b % 36 << ")";
    }
}

TEST(ModelFile, EmptyModelIsOneTerminatingRecord) {
    scratch_directory dir;
    layer_model m;
    // With no layers the terminating element is element 1, and its top velocity has to be below
    // zero to end the file.
    m.vt[1] = -1.0f;
    m.rhob[1] = 5.0f;
    write_model_file(dir.file("empty.mod"), m, model_write_mode::replace);
    // 0x40A00000 is 5.0f: the other fields of the terminating record are written from the model
    // too, not replaced by zeros.
    EXPECT_EQ(file_bytes(dir.file("empty.mod")), record({minus_one, 0, 0, 0, 0, 0, 0x40A00000}));
    layer_model back = filled_with(3.0f);
    read_model_file(dir.file("empty.mod"), back);
    EXPECT_EQ(back.nl, 0);
    EXPECT_EQ(back.rhob[1], 5.0f);
}

// A top velocity of -0 does not end the model: the record is a layer, and as a layer with
// no velocity it is refused, naming it, like +0.
TEST(ModelFile, OnlyAVelocityBelowZeroEndsTheModel) {
    scratch_directory dir;
    // 0x80000000 is -0.0f, which does not compare as less than zero. The record is therefore read
    // as layer 2 and then fails the check for a positive velocity.
    write_bytes(dir.file("zeros.mod"), record({one, one, one, 0, 0, one, one}) +
                                           record({0x80000000, one, one, 0, 0, one, one}) +
                                           record({minus_one, 0, 0, 0, 0, 0, 0}));
    layer_model back;
    try {
        read_model_file(dir.file("zeros.mod"), back);
        ADD_FAILURE() << "a layer of top velocity -0 was taken";
    } catch (const raykite_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  dir.file("zeros.mod") + ": layer 2: the top velocity -0 km/s is not positive");
    }
}

TEST(ModelFile, BytesAfterTheTerminatingRecordAreNeverRead) {
    scratch_directory dir;
    const std::string model = record({0x40000000, 0x40800000, one, 0, 0, one, one}) +
                              record({minus_one, 0, 0, 0, 0, 0, 0});
    write_bytes(dir.file("clean.mod"), model);
    // A record with broken markers and a half record after the end change nothing.
    write_bytes(dir.file("tail.mod"), model + record({one, one, one, one, one, one, one}, 5, 7) +
                                          std::string(20, '\xff'));
    // Both models start from the same fill, so the comparison at the end can cover all elements,
    // including those past the terminating one that the reader leaves alone.
    layer_model clean = filled_with(1.0f);
    layer_model tail = filled_with(1.0f);
    read_model_file(dir.file("clean.mod"), clean);
    read_model_file(dir.file("tail.mod"), tail);
    EXPECT_EQ(tail.nl, 1);
    EXPECT_EQ(bits_of(tail), bits_of(clean));
}

// The terminating element stands at nl + 1, so 24 layers fill the model up to element 25, the last
// one these tests use. A count of 25 must be refused before a file appears under the name.
TEST(ModelFile, TwentyFourLayersAreTheMostAFileHolds) {
    scratch_directory dir;
    layer_model m;
    m.nl = 24;
    // A different velocity for each layer, 1 to 24 km/s, stays within the allowed range and would
    // show layers that were swapped or dropped.
    for (int k = 1; k <= 24; ++k) m.vt[k] = m.vb[k] = static_cast<float>(k);
    m.vt[25] = -3.0f;
    write_model_file(dir.file("full.mod"), m, model_write_mode::replace);
    layer_model back;
    read_model_file(dir.file("full.mod"), back);
    EXPECT_EQ(back.nl, 24);
    EXPECT_EQ(back.vt[24], 24.0f);
    EXPECT_EQ(back.vt[25], -3.0f);

    m.nl = 25;
    EXPECT_THROW(write_model_file(dir.file("over.mod"), m, model_write_mode::replace),
                 raykite_error);
    EXPECT_FALSE(std::filesystem::exists(dir.file("over.mod")));
}

// One damaged file and the words its error has to contain. The path in front of them is checked by
// the test, since it changes with the scratch directory.
struct corrupt_case {
    const char* name;
    std::string bytes;  // empty with `absent` for a file that does not exist
    const char* fault;
    bool absent = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of a case; without it a
// failure would dump the raw bytes of the struct.
void PrintTo(const corrupt_case& c, std::ostream* os) { *os << c.name; }

class CorruptModelFile : public ::testing::TestWithParam<corrupt_case> {};

TEST_P(CorruptModelFile, GivesOneLineNamingTheFileAndLeavesTheModel) {
    const corrupt_case& c = GetParam();
    scratch_directory dir;
    const std::string path = dir.file("raykite.out");
    if (!c.absent) write_bytes(path, c.bytes);
    // A known value in every element makes a partial write visible. Several cases have good layers
    // in front of the bad record, so the reader must not store them in the model before the whole
    // file has passed.
    layer_model m = filled_with(42.0f);
    const auto before = bits_of(m);
    try {
        read_model_file(path, m);
        FAIL() << "no error for " << c.name;
    } catch (const raykite_error& e) {
        const std::string what = e.what();
        // Searching backwards from position 0 can match nowhere but at the start, so this tests
        // that the message begins with the path.
        EXPECT_EQ(what.rfind(path + ": ", 0), 0u) << what;
        EXPECT_NE(what.find(c.fault), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
    EXPECT_EQ(m.nl, 7);
    EXPECT_EQ(bits_of(m), before);
}

// A good layer for building the cases: 2 km/s at the top, 4 km/s at the bottom, 1 km thick,
// without S velocity and with a density of 1 g/cc.
const std::string layer = record({0x40000000, 0x40800000, one, 0, 0, one, one});
const std::string end = record({minus_one, 0, 0, 0, 0, 0, 0});

std::string layers(int n) {
    std::string bytes;
    for (int k = 0; k < n; ++k) bytes += layer;
    return bytes;
}

// The frame is damaged in the first cases and a single value in the later ones. The marker
// 0x1c000000 is 28 with its bytes reversed, read as 469762048, which is what a big-endian file
// would show. The cut file has two whole records of 36 bytes and 20 bytes of a third. An S
// velocity of zero passes in all of these layers, so the range applies to it once it is not zero.
// The last argument turns the case names into test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, CorruptModelFile,
    ::testing::Values(
        corrupt_case{"missing", "", "cannot be opened (No such file or directory)", true},
        corrupt_case{"empty", "", "the file is empty"},
        corrupt_case{"truncated", layers(2) + end.substr(0, 20),
                     "record 3 is cut short (ends after 20 of 36 bytes)"},
        corrupt_case{"no_terminator", layers(3),
                     "ends after record 3 without a terminating record"},
        corrupt_case{"head_marker", layer + record({minus_one, 0, 0, 0, 0, 0, 0}, 32, 28),
                     "record 2 has length markers 32 and 28, not 28"},
        corrupt_case{"tail_marker", record({0x40000000, 0, 0, 0, 0, 0, 0}, 28, 0x1c000000) + end,
                     "record 1 has length markers 28 and 469762048, not 28"},
        corrupt_case{"big_endian", record({minus_one, 0, 0, 0, 0, 0, 0}, 0x1c000000, 0x1c000000),
                     "record 1 has length markers 469762048 and 469762048, not 28"},
        corrupt_case{"too_many_layers", layers(25) + end, "holds more than 24 layer records"},
        corrupt_case{"zero_top_velocity", record({0, one, one, 0, 0, one, one}) + end,
                     "layer 1: the top velocity 0 km/s is not positive"},
        corrupt_case{"negative_bottom_velocity",
                     layer + record({one, minus_one, one, 0, 0, one, one}) + end,
                     "layer 2: the bottom velocity -1 km/s is not positive"},
        corrupt_case{"zero_bottom_velocity", record({one, 0, one, 0, 0, one, one}) + end,
                     "layer 1: the bottom velocity 0 km/s is not positive"},
        corrupt_case{"negative_thickness",
                     layer + layer + record({one, one, minus_one, 0, 0, one, one}) + end,
                     "layer 3: the thickness -1 km is negative"},
        corrupt_case{"nan_top_velocity", record({0x7FC00000, one, one, 0, 0, one, one}) + end,
                     "layer 1: the top velocity nan km/s is not a finite number"},
        corrupt_case{"infinite_density", record({one, one, one, 0, 0, one, 0x7F800000}) + end,
                     "layer 1: the bottom density inf g/cc is not a finite number"},
        // The range every reader keeps: a bit pattern that is a positive float is no layer yet.
        corrupt_case{"denormal_top_velocity", record({0x00000001, one, one, 0, 0, one, one}) + end,
                     "layer 1: the top velocity 1.4013e-45 km/s is outside 1e-06 to 99.9999 km/s"},
        corrupt_case{"fast_bottom_velocity",
                     layer + record({one, bits(100.0f), one, 0, 0, one, one}) + end,
                     "layer 2: the bottom velocity 100 km/s is outside 1e-06 to 99.9999 km/s"},
        corrupt_case{"fast_s_velocity", record({one, one, one, bits(300.0f), 0, one, one}) + end,
                     "layer 1: the top S velocity 300 km/s is outside 1e-06 to 99.9999 km/s"},
        corrupt_case{"thicker_than_the_earth",
                     layer + record({one, one, bits(1e30f), 0, 0, one, one}) + end,
                     "layer 2: the thickness 1e+30 km is above 6371. km, the Earth's radius"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelFileWrite, ReplaceSwapsTheWholeFileAndLeavesNoTemporary) {
    scratch_directory dir;
    const std::string path = dir.file("raykite.out");
    // The old file is longer than the new one, so bytes left over from writing in place would show
    // in the size.
    write_bytes(path, std::string(1000, 'x'));
    ::chmod(path.c_str(), 0640);
    layer_model m;
    m.nl = 1;
    m.vt = {0, 2.0f, -1.0f};
    write_model_file(path, m, model_write_mode::replace);
    // One layer and the terminating record: 2 * 36 bytes, with nothing left of the old 1000.
    EXPECT_EQ(file_bytes(path).size(), 72u);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The new file has to take over the mode of the one it replaces, here 0640, and not the
    // default for new files.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    int entries = 0;
    // A temporary file left beside the target would be a second entry in the directory.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "raykite.out");
    }
    EXPECT_EQ(entries, 1);
}

TEST(ModelFileWrite, FailedReplaceKeepsTheOldFile) {
    // An empty model with its terminating element set is valid, so the errors in this test come
    // from the file system and not from the model.
    layer_model m;
    m.vt[1] = -1.0f;
    scratch_directory dir;
    try {
        write_model_file(dir.file("no/such/dir/raykite.out"), m, model_write_mode::replace);
        FAIL() << "writing into a missing directory succeeded";
    } catch (const raykite_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(dir.file("no/such/dir/raykite.out: "), 0), 0u)
            << e.what();
    }

    // The rename fails when a directory stands in the way: its contents stay, and the
    // temporary written beside it is gone.
    const std::string blocked = dir.file("blocked.mod");
    std::filesystem::create_directory(blocked);
    write_bytes(blocked + "/inside", "x");
    EXPECT_THROW(write_model_file(blocked, m, model_write_mode::replace), raykite_error);
    EXPECT_EQ(file_bytes(blocked + "/inside"), "x");
    // The one entry counted is the blocking directory itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);

    // The permission bits do not stop root, so the last part would fail there. The checks above
    // have already run by then, although the test as a whole is reported as skipped.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: a read-only directory stops nothing";
    // Clears the directory used above, so that the count at the end finds the one model file and
    // nothing else.
    std::filesystem::remove_all(blocked);
    const std::string path = dir.file("raykite.out");
    write_bytes(path, "old contents");
    ::chmod(dir.path().c_str(), 0500);
    // Without write permission on the directory no temporary can be created in it, so the old file
    // is not touched. The permission is given back directly afterwards, as the scratch directory
    // could not be emptied without it.
    EXPECT_THROW(write_model_file(path, m, model_write_mode::replace), raykite_error);
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(file_bytes(path), "old contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Unlike replace, this mode must fail when the name is taken and leave the contents as they are.
// The last two lines show that the same model is written under a free name, so the refusal was due
// to the existing file.
TEST(ModelFileWrite, CreateNewRefusesAnExistingFile) {
    scratch_directory dir;
    const std::string path = dir.file("mine.mod");
    write_bytes(path, "keep me");
    layer_model m;
    m.vt[1] = -1.0f;
    try {
        write_model_file(path, m, model_write_mode::create_new);
        FAIL() << "an existing file was overwritten";
    } catch (const raykite_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  path + ": cannot be created: the file already exists (File exists)");
    }
    EXPECT_EQ(file_bytes(path), "keep me");
    write_model_file(dir.file("fresh.mod"), m, model_write_mode::create_new);
    EXPECT_EQ(file_bytes(dir.file("fresh.mod")).size(), 36u);
}

}  // namespace
}  // namespace raykite
