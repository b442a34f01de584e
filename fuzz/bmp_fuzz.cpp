// libFuzzer target for imaging::decode_bmp: any bytes in, null or a well-formed image out. The
// sanitizers turn a read outside the input, a write outside the pixel array, a leak or undefined
// arithmetic into a finding; a result that is not a depth-3 or depth-4 image with readable pixels
// traps.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"
#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace {

// Inputs declaring more than 2^16 pixels are skipped: a run-length file of a few bytes may
// validly describe an image of gigabytes, and clearing that much memory per input would leave the
// fuzzer no time for anything else. Width and height sit at bytes 18 and 22 of an information
// header (40 bytes or more), at 18 and 20 of a core header.
bool declares_huge_image(const std::uint8_t* data, std::size_t size) {
    if (size < 26) return false;
    const std::int32_t header_size = static_cast<std::int32_t>(imaging::read_u32_le(data + 14));
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (header_size >= 40) {
        const std::int32_t w = static_cast<std::int32_t>(imaging::read_u32_le(data + 18));
        const std::int32_t h = static_cast<std::int32_t>(imaging::read_u32_le(data + 22));
        width = w < 0 ? 0 : std::uint64_t(w);
        height = h < 0 ? std::uint64_t(-std::int64_t(h)) : std::uint64_t(h);
    } else {
        width = imaging::read_u16_le(data + 18);
        height = imaging::read_u16_le(data + 20);
    }
    return width * height > (std::uint64_t{1} << 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > UINT32_MAX || declares_huge_image(data, size)) return 0;
    Fl_RGB_Image* image = imaging::decode_bmp(data, static_cast<std::uint32_t>(size));
    if (!image) return 0;
    fuzz_checks::check_decoded_image(image);
    imaging::discard_image(&image);
    return 0;
}
