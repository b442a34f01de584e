// Turning a loaded image upright by the orientation its file states (the Exif / TIFF values 1..8:
// where the stored first row and first column are to be shown), with the toolkit's exact flips and
// quarter turns.
#include "imaging/detail.h"
#include "imaging/io/io_detail.h"

namespace imaging {
namespace io_detail {

Fl_RGB_Image* turn_upright(const Fl_RGB_Image* image, int orientation) {
    switch (orientation) {
    case 2: return flip_horizontal(image);             // first row at the top, mirrored
    case 3: return rotate_180(image);
    case 4: return flip_vertical(image);               // first row at the bottom
    case 5: {                                          // transposed: first row as first column
        Fl_RGB_Image* turned = rotate_90_clockwise(image);
        if (turned && !flip_horizontal_in_place(turned)) discard_image(&turned);
        return turned;
    }
    case 6: return rotate_90_clockwise(image);         // first row as the right-hand column
    case 7: {                                          // transversed: first row as last column, upwards
        Fl_RGB_Image* turned = rotate_90_clockwise(image);
        if (turned && !flip_vertical_in_place(turned)) discard_image(&turned);
        return turned;
    }
    case 8: return rotate_90_counterclockwise(image);  // first row as the left-hand column
    default: return nullptr;
    }
}

}  // namespace io_detail
}  // namespace imaging
