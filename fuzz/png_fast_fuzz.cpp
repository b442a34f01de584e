// libFuzzer target for the fast path of PNG loading: any bytes loaded twice from memory, with the
// fast path and with libspng alone (budget 2^20 pixels). Both must give the same result: the same
// code and message, and for an image the same size, depth and bytes; any difference traps. Each
// input is tried as it is and with the CRC of every whole chunk set right, so that mutations
// reach the image data instead of stopping at a CRC error.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <vector>

#include <zlib.h>

#include "fuzz_checks.h"
#include "imaging/io.h"
#include "imaging/io/png_fast.h"

namespace {

Fl_RGB_Image* load(const std::uint8_t* data, std::size_t size, imaging::IoStatus* status) {
    imaging::LoadOptions options;
    options.pixel_budget = std::uint64_t{1} << 20;
    return imaging::load_image_from_memory(data, size, status, options);
}

void compare_paths(const std::uint8_t* data, std::size_t size);

// The bytes with every whole chunk's CRC recomputed.
std::vector<std::uint8_t> with_crcs_set(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out(data, data + size);
    std::size_t pos = 8;
    while (size >= pos && size - pos >= 12) {
        const std::uint32_t length = (std::uint32_t(out[pos]) << 24) | (std::uint32_t(out[pos + 1]) << 16) |
                                     (std::uint32_t(out[pos + 2]) << 8) | out[pos + 3];
        if (length > size - pos - 12) break;
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &out[pos + 4], length + 4));
        for (int i = 0; i < 4; ++i) out[pos + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        pos += std::size_t(length) + 12;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    compare_paths(data, size);
    const std::vector<std::uint8_t> repaired = with_crcs_set(data, size);
    compare_paths(repaired.data(), repaired.size());
    return 0;
}

namespace {

void compare_paths(const std::uint8_t* data, std::size_t size) {
    imaging::IoStatus fast_status, plain_status;
    Fl_RGB_Image* fast = load(data, size, &fast_status);
    Fl_RGB_Image* plain = nullptr;
    {
        const imaging::io_detail::FastPngOff off;
        plain = load(data, size, &plain_status);
    }
    if (fast_status.code != plain_status.code || fast_status.message != plain_status.message ||
        !fast != !plain)
        __builtin_trap();
    if (fast) {
        fuzz_checks::check_decoded_image(fast);
        if (fast->w() != plain->w() || fast->h() != plain->h() || fast->d() != plain->d() ||
            std::memcmp(imaging::detail::pixels_of(fast), imaging::detail::pixels_of(plain),
                        std::size_t(fast->w()) * fast->h() * fast->d()) != 0)
            __builtin_trap();
    }
    imaging::discard_image(&fast);
    imaging::discard_image(&plain);
}

}  // namespace
