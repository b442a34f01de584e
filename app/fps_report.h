// Frame measurement of the render thread: frame times summed in milliseconds of a 32-bit tick
// counter that wraps, turned once a second into a frames-per-second figure and the label text.
// Pure arithmetic and formatting; the clock and the widgets are the render loop's.
#ifndef APP_FPS_REPORT_H
#define APP_FPS_REPORT_H

#include <cstddef>
#include <cstdint>

// Size of the label text buffer, terminating zero included.
constexpr std::size_t label_text_size = 80;

// The render thread's counters, kept across frames.
struct FrameCounters {
    std::uint32_t frames_since_report = 0;  // frames finished since the last report
    std::uint32_t busy_ms = 0;              // sum of their measured times
    std::uint32_t last_report_ms = 0;       // tick count at the last report
};

// Adds one frame that started at tick t0 and ended at tick t1 (unsigned, so a wrap between the
// two still gives the right duration).
void count_frame(FrameCounters& counters, std::uint32_t t0, std::uint32_t t1);

// True when more than 1000 ms have passed from last_report_ms to now, with the elapsed time
// taken modulo 2^32 so that a wrap of the counter between the two reads changes nothing.
bool report_due(std::uint32_t now, std::uint32_t last_report_ms);

// (1000 / busy_ms) * frames in single precision, the division first; busy_ms 0 gives +infinity.
float frames_per_second(std::uint32_t frames, std::uint32_t busy_ms);

// Writes "Multi thread drawing performance : <fps with two decimals> fps ... " into text, which
// holds label_text_size characters.
void format_fps_label(char* text, float fps);

#endif  // APP_FPS_REPORT_H
