// Frame counters, the report condition and the fps label (see fps_report.h).
#include "app/fps_report.h"

#include <cstdio>

// Sums frame durations rather than wall time, so time between frames does not lower the reported
// rate; the caller zeroes both counters after a report.
void count_frame(FrameCounters& counters, std::uint32_t t0, std::uint32_t t1) {
    counters.busy_ms += t1 - t0;
    counters.frames_since_report += 1;
}

bool report_due(std::uint32_t now, std::uint32_t last_report_ms) {
    return static_cast<std::uint32_t>(now - last_report_ms) > 1000u;
}

float frames_per_second(std::uint32_t frames, std::uint32_t busy_ms) {
    // 30 frames in 600 busy milliseconds give 50 fps.
    return (1000.0f / static_cast<float>(busy_ms)) * static_cast<float>(frames);
}

void format_fps_label(char* text, float fps) {
    std::snprintf(text, label_text_size, "Multi thread drawing performance : %.2f fps ... ",
                  static_cast<double>(fps));
}
