/*
 * Converts between a layer_model and its binary records. Reading goes from read_model_file through
 * read_records, which fills a private copy and closes the descriptor; impossible_layer then judges
 * the copy before the caller's model is overwritten. Writing assembles the complete byte string in
 * memory and leaves the disk work to replace_file or create_new_file, as the mode says. Both
 * directions take the field order from layer_fields, so a change there changes the file format.
 */
#include "model/model_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/file_output.h"
#include "core/raykite_error.h"
#include "core/text_field.h"
#include "model/impossible_layer.h"

namespace raykite {
namespace {

constexpr std::size_t record_bytes = 36;
constexpr std::uint32_t record_marker = 28;  // bytes of the seven floats between the markers

using record = std::array<unsigned char, record_bytes>;

void put_u32(unsigned char* at, std::uint32_t value) {
    // Shifting instead of copying memory fixes the byte order whatever the machine: 28 becomes the
    // bytes 28, 0, 0, 0.
    for (int k = 0; k < 4; ++k) at[k] = static_cast<unsigned char>(value >> (8 * k));
}

std::uint32_t get_u32(const unsigned char* at) {
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) value |= static_cast<std::uint32_t>(at[k]) << (8 * k);
    return value;
}

[[noreturn]] void fault(const std::string& path, const std::string& what) {
    throw raykite_error(path + ": " + what);
}

// Reads up to `wanted` bytes, fewer only at the end of the file.
std::size_t read_up_to(int fd, const std::string& path, unsigned char* into, std::size_t wanted) {
    std::size_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::read(fd, into + got, wanted - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may change errno before the message is built.
            const int error = errno;
            ::close(fd);
            fault(path, std::string("cannot be read (") + std::strerror(error) + ")");
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Reads records into `model` until the one with negative vt; closes `fd` in every case.
void read_records(int fd, const std::string& path, layer_model& model) {
    const auto fields = layer_fields(model);
    for (int k = 1;; ++k) {
        record bytes{};
        const std::size_t got = read_up_to(fd, path, bytes.data(), record_bytes);
        const auto fail = [&](const std::string& what) {
            ::close(fd);
            fault(path, what);
        };
        if (got == 0 && k == 1) fail("the file is empty, it holds no model records");
        if (got == 0) {
            fail("ends after record " + std::to_string(k - 1) +
                 " without a terminating record (negative vt)");
        }
        // A partial record is a fault even if its floats are all there: 32 bytes would lack the
        // closing marker.
        if (got < record_bytes) {
            fail("record " + std::to_string(k) + " is cut short (ends after " +
                 std::to_string(got) + " of 36 bytes)");
        }
        const std::uint32_t head = get_u32(bytes.data());
        const std::uint32_t tail = get_u32(bytes.data() + 32);
        if (head != record_marker || tail != record_marker) {
            fail("record " + std::to_string(k) + " has length markers " + std::to_string(head) +
                 " and " + std::to_string(tail) + ", not 28");
        }
        // Field f starts at byte 4 + 4 * f, so vt fills bytes 4 to 7 and rhob bytes 28 to 31, just
        // before the closing marker at 32.
        for (std::size_t f = 0; f < fields.size(); ++f) {
            (*fields[f])[k] = std::bit_cast<float>(get_u32(bytes.data() + 4 + 4 * f));
        }
        // Tested before the limit below, so that a full model of 24 layers may end at record 25. A
        // negative vt in the first record gives a model of no layers. A vt that is not a number
        // fails this test and counts as a layer, which impossible_layer later refuses.
        if (model.vt[k] < 0.0f) {
            model.nl = k - 1;
            break;
        }
        // Element 25 can only be the terminating one.
        if (k == max_layers + 1) {
            fail("holds more than " + std::to_string(max_layers) + " layer records");
        }
    }
    if (::close(fd) != 0) fault(path, std::string("cannot be read (") + std::strerror(errno) + ")");
}

}  // namespace

void read_model_file(const std::string& path, layer_model& model) {
    const std::string name(trimmed(path));
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fault(name, std::string("cannot be opened (") + std::strerror(errno) + ")");
    // Into a copy, so that a fault half way leaves the caller's model as it was.
    layer_model read = model;
    read_records(fd, name, read);
    if (const auto impossible = impossible_layer(read)) fault(name, *impossible);
    model = read;
}

void write_model_file(const std::string& path, const layer_model& model, model_write_mode mode) {
    const std::string name(trimmed(path));
    // Checked before the arrays are touched: nl = 24 makes the loop below reach element 25, the
    // last one there is.
    if (model.nl < 0 || model.nl > max_layers) {
        fault(name, "cannot hold a model of " + std::to_string(model.nl) + " layers (0 to " +
                        std::to_string(max_layers) + ")");
    }
    const auto fields = layer_fields(model);
    // One record more than there are layers, so nl = 2 gives 108 bytes. The last record is copied
    // from element nl+1 as it stands; the caller must have made its vt negative, or a reader will
    // not find the end.
    std::string bytes(record_bytes * static_cast<std::size_t>(model.nl + 1), '\0');
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    for (int k = 1; k <= model.nl + 1; ++k, out += record_bytes) {
        put_u32(out, record_marker);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            put_u32(out + 4 + 4 * f, std::bit_cast<std::uint32_t>((*fields[f])[k]));
        }
        put_u32(out + 32, record_marker);
    }
    if (mode == model_write_mode::create_new) {
        create_new_file(name, bytes);
    } else {
        replace_file(name, bytes);
    }
}

}  // namespace raykite
