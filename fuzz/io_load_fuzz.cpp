// libFuzzer target for the file layer's loading path: any bytes through
// imaging::load_image_from_memory (every format, told by the signature) with a budget of 2^20
// pixels. The sanitizers turn a read outside the input, a write outside the pixel array, a leak
// or undefined arithmetic into a finding; a result that breaks the header's promises (a depth-3
// or depth-4 unpadded image within the budget, with a code of None and no message; a refusal
// with a code and a message) traps.
#include <cstddef>
#include <cstdint>

#include "imaging/detail.h"
#include "imaging/io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    imaging::LoadOptions options;
    options.pixel_budget = std::uint64_t{1} << 20;
    imaging::IoStatus status;
    Fl_RGB_Image* image = imaging::load_image_from_memory(data, size, &status, options);
    if (!image) {
        if (status.code == imaging::IoError::None || status.message.empty()) __builtin_trap();
        return 0;
    }
    if (!status.ok() || !status.message.empty() || image->w() <= 0 || image->h() <= 0 ||
        (image->d() != 3 && image->d() != 4) || image->ld() != 0 ||
        std::uint64_t(image->w()) * std::uint64_t(image->h()) > options.pixel_budget)
        __builtin_trap();
    // Read every pixel byte: the array must be as large as the image says.
    const std::uint8_t* px = imaging::detail::pixels_of(image);
    const std::size_t bytes = std::size_t(image->w()) * image->h() * image->d();
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) sum += px[i];
    volatile unsigned sink = sum;
    (void)sink;
    imaging::discard_image(&image);
    return 0;
}
