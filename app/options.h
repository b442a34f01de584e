// The command line of drawperf: "--max:N" sets the number of segments, "--fs" asks for a window
// covering the whole work area. Both are found anywhere inside an argument; later arguments
// override earlier ones; everything else is ignored. No FLTK here.
#ifndef APP_OPTIONS_H
#define APP_OPTIONS_H

#include <cstdint>

// Number of segments in each of the two segment sets (1 at start). Only --max: changes it. Its
// storage lives with the scene (app/scene.h declares it too).
extern std::int32_t segment_count;
// true: the window takes two thirds of the work area's width and height; false (--fs): all of it.
extern bool two_thirds_window;

// The largest segment count --max: accepts. A larger value keeps the previous count and prints
// one line on standard error naming this limit.
constexpr std::int32_t max_segment_count = 1000000;

// Reads argv[1] .. argv[argc - 1] into segment_count and two_thirds_window. The limit's message
// starts with the last part of argv[0] (the program's name).
void parse_command_line(int argc, char** argv);

#endif  // APP_OPTIONS_H
