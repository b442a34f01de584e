// libFuzzer target for the fast path of PNG loading: any bytes loaded twice from memory, with the
// fast path and with libspng alone (budget 2^20 pixels). Both must give the same result: the same
// code and message, and for an image the same size, depth and bytes; any difference traps.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_checks.h"
#include "imaging/io.h"
#include "imaging/io/png_fast.h"

namespace {

Fl_RGB_Image* load(const std::uint8_t* data, std::size_t size, imaging::IoStatus* status) {
    imaging::LoadOptions options;
    options.pixel_budget = std::uint64_t{1} << 20;
    return imaging::load_image_from_memory(data, size, status, options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
    return 0;
}
