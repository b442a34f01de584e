// A small program using the installed toolkit: draws a line on a black image, scales it down,
// crops a filled image, saves the scaled image as a PNG file, loads it back and reports what it
// got. Every image is held by an imaging::ImagePtr, which releases it with imaging::discard_image.
#include <cstdio>
#include <cstring>

#include "imaging/imaging.h"
#include "imaging/io.h"

int main() {
    imaging::ImagePtr image(imaging::create_filled_image(640, 480, 3, 0x000000FFu));
    imaging::draw_line_aa(image.get(), 10, 10, 600, 300, 0xFFFFFFFFu);
    imaging::ImagePtr small(
        imaging::rescale(image.get(), 320, 240, imaging::ResizeFilterKind::Lanczos3));

    imaging::ImagePtr filled(imaging::create_filled_image(64, 32, 3, 0xFF5555FFu));
    imaging::ImagePtr part(imaging::crop(filled.get(), 8, 8, 16, 16));
    if (!image || !small || !part) return 1;

    // A real file: saved (format from the extension), then loaded by its content.
    imaging::IoStatus status;
    if (!imaging::save_image(small.get(), "consumer.png", imaging::FileFormat::ByExtension,
                             imaging::SaveOptions(), &status)) {
        std::fprintf(stderr, "consumer: %s\n", status.message.c_str());
        return 1;
    }
    imaging::ImagePtr loaded(imaging::load_image("consumer.png", &status));
    if (!loaded) {
        std::fprintf(stderr, "consumer: %s\n", status.message.c_str());
        return 1;
    }
    const bool same = loaded->w() == 320 && loaded->h() == 240 && loaded->d() == 3 &&
                      std::memcmp(loaded->array, small->array, 320 * 240 * 3) == 0;

    const unsigned char* px = part->array;
    std::printf("consumer: %dx%d rescale, %dx%d crop, first pixel %02X%02X%02X, consumer.png %s\n",
                small->w(), small->h(), part->w(), part->h(), px[0], px[1], px[2],
                same ? "loaded back the same" : "differs");
    const bool ok = small->w() == 320 && small->h() == 240 && part->w() == 16 && px[0] == 0xFF &&
                    px[1] == 0x55 && px[2] == 0x55 && same;
    return ok ? 0 : 1;
}
