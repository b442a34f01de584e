// Storage of the canvas global (see canvas.h).
#include "app/canvas.h"

Fl_RGB_Image* canvas = nullptr;
