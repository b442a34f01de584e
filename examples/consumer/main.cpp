// A small program using the installed toolkit: draws a line on a black image, scales it down,
// crops a filled image and reports what it got. Every image is held by an imaging::ImagePtr,
// which releases it with imaging::discard_image.
#include <cstdio>

#include "imaging/imaging.h"

int main() {
    imaging::ImagePtr image(imaging::create_filled_image(640, 480, 3, 0x000000FFu));
    imaging::draw_line_aa(image.get(), 10, 10, 600, 300, 0xFFFFFFFFu);
    imaging::ImagePtr small(
        imaging::rescale(image.get(), 320, 240, imaging::ResizeFilterKind::Lanczos3));

    imaging::ImagePtr filled(imaging::create_filled_image(64, 32, 3, 0xFF5555FFu));
    imaging::ImagePtr part(imaging::crop(filled.get(), 8, 8, 16, 16));
    if (!image || !small || !part) return 1;

    const unsigned char* px = part->array;
    std::printf("consumer: %dx%d rescale, %dx%d crop, first pixel %02X%02X%02X\n", small->w(),
                small->h(), part->w(), part->h(), px[0], px[1], px[2]);
    const bool ok = small->w() == 320 && small->h() == 240 && part->w() == 16 && px[0] == 0xFF &&
                    px[1] == 0x55 && px[2] == 0x55;
    return ok ? 0 : 1;
}
