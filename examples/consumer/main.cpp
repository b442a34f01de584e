// Makes a small image with the installed toolkit, crops it and reports what it got.
#include <cstdio>

#include "imaging/imaging.h"

int main() {
    Fl_RGB_Image* image = imaging::create_filled_image(64, 32, 3, 0xFF5555FFu);
    Fl_RGB_Image* part = imaging::crop(image, 8, 8, 16, 16);
    if (!image || !part) return 1;
    const unsigned char* px = part->array;
    std::printf("consumer: %dx%d crop, first pixel %02X%02X%02X\n", part->w(), part->h(), px[0],
                px[1], px[2]);
    const bool ok = px[0] == 0xFF && px[1] == 0x55 && px[2] == 0x55;
    imaging::discard_image(&part);
    imaging::discard_image(&image);
    return ok ? 0 : 1;
}
