// libFuzzer target for the file layer's loading path: any bytes through
// imaging::load_image_from_memory (every format, told by the signature) with a budget of 2^20
// pixels, and a reduced decode by 1, 2, 4 or 8 chosen by the input's length. The sanitizers turn a read outside the input, a write outside the pixel array, a leak
// or undefined arithmetic into a finding; a result that breaks the header's promises (a depth-3
// or depth-4 unpadded image within the budget, with a code of None and no message; a refusal
// with a code and a message) traps.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"
#include "imaging/io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    imaging::LoadOptions options;
    options.pixel_budget = std::uint64_t{1} << 20;
    options.shrink = 1 << (size % 4);
    imaging::IoStatus status;
    Fl_RGB_Image* image = imaging::load_image_from_memory(data, size, &status, options);
    if (!image) {
        if (status.code == imaging::IoError::None || status.message.empty()) __builtin_trap();
        return 0;
    }
    if (!status.ok() || !status.message.empty() ||
        std::uint64_t(image->w()) * std::uint64_t(image->h()) > options.pixel_budget)
        __builtin_trap();
    fuzz_checks::check_decoded_image(image);
    imaging::discard_image(&image);
    return 0;
}
