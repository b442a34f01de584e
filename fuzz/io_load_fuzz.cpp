// libFuzzer target for the file layer's loading path: any bytes through
// imaging::load_image_from_memory (every format, told by the signature) with a budget of 2^20
// pixels, a reduced decode by 1, 2, 4 or 8 chosen by the input's length, the metadata asked for
// and the orientation applied (the Exif orientation lookup runs on whatever Exif the file
// carries); the last byte's low bit asks for the conversion to sRGB through the embedded profile.
// The Exif lookup and the profile description also run on the raw bytes and on what the load
// handed back. The sanitizers turn a read outside the input, a write outside the pixel array, a leak
// or undefined arithmetic into a finding; a result that breaks the header's promises (a depth-3
// or depth-4 unpadded image within the budget, with a code of None and no message; a refusal
// with a code and a message) traps.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_checks.h"
#include "imaging/io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    imaging::LoadOptions options;
    options.pixel_budget = std::uint64_t{1} << 20;
    options.to_srgb = size > 0 && (data[size - 1] & 1) != 0;
    options.shrink = 1 << (size % 4);
    imaging::IoStatus status;
    imaging::ImageMetadata metadata;
    Fl_RGB_Image* image = imaging::load_image_from_memory(data, size, &status, options, &metadata);
    const std::vector<std::uint8_t> raw(data, data + size);
    const int raw_orientation = imaging::exif_orientation_of(raw);
    if (raw_orientation < 0 || raw_orientation > 8) __builtin_trap();
    const int orientation = imaging::exif_orientation_of(metadata.exif);
    if (orientation < 0 || orientation > 8) __builtin_trap();
    (void)imaging::icc_profile_description(metadata.icc);
    if (!image && !metadata.empty()) __builtin_trap();  // a refusal hands back nothing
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
