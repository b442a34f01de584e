// 40,000 anti-aliased lines (the scene at 10,000 segments) through imaging::draw_lines_aa on one
// thread and on all cores, against cv::line with LINE_AA in a loop (OpenCV draws on the calling
// thread only) and against imaging::draw_line_aa in a loop. The three are measured in turn, pass
// by pass, on canvases of 1280 x 692 and 1920 x 1040; medians with min and max, the machine's load
// average before and after. OpenCV's LINE_AA is not the same filter (it paints a wider, rounded
// footprint in fixed point): the comparison is of the cost of the operation a caller would use.
//   lines_peer [--passes N] [--lines N]
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imaging/imaging.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
    std::vector<double> ms;
    double median() const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }
    double min() const { return ms.empty() ? 0.0 : *std::min_element(ms.begin(), ms.end()); }
    double max() const { return ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()); }
};

double time_ms(const std::function<void()>& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string load() {
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) < 0) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return text;
}

// End points anywhere on the canvas, the scene's three colours.
std::vector<imaging::AaLine> random_lines(std::size_t count, int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    const imaging::Rgba colors[] = {0xFF5555FFu, 0x5555FFFFu, 0x66FF663Fu};
    std::vector<imaging::AaLine> lines(count);
    for (std::size_t i = 0; i < count; ++i)
        lines[i] = {static_cast<std::int32_t>(random() % w), static_cast<std::int32_t>(random() % h),
                    static_cast<std::int32_t>(random() % w), static_cast<std::int32_t>(random() % h),
                    colors[i % 2]};
    return lines;
}

void run(int w, int h, std::size_t count, int passes) {
    const std::vector<imaging::AaLine> lines = random_lines(count, w, h, 7u);
    Fl_RGB_Image* canvas = imaging::create_filled_image(w, h, 3, 0x202020FFu);
    cv::Mat mat(h, w, CV_8UC3, cv::Scalar(32, 32, 32));
    const int cores = omp_get_num_procs();
    Stats ours_one, ours_all, ours_loop, opencv;
    const std::string load_before = load();
    for (int pass = 0; pass < passes; ++pass) {
        omp_set_num_threads(1);
        ours_one.ms.push_back(time_ms([&] { imaging::draw_lines_aa(canvas, lines.data(), lines.size()); }));
        ours_loop.ms.push_back(time_ms([&] {
            for (const imaging::AaLine& l : lines) imaging::draw_line_aa(canvas, l.x1, l.y1, l.x2, l.y2, l.color);
        }));
        omp_set_num_threads(cores);
        ours_all.ms.push_back(time_ms([&] { imaging::draw_lines_aa(canvas, lines.data(), lines.size()); }));
        opencv.ms.push_back(time_ms([&] {
            for (const imaging::AaLine& l : lines)
                cv::line(mat, cv::Point(l.x1, l.y1), cv::Point(l.x2, l.y2),
                         cv::Scalar((l.color >> 8) & 0xFF, (l.color >> 16) & 0xFF, l.color >> 24), 1,
                         cv::LINE_AA);
        }));
    }
    std::printf("%d x %d, %zu lines, %d passes, %d cores, load %s -> %s\n", w, h, count, passes, cores,
                load_before.c_str(), load().c_str());
    const auto row = [&](const char* name, const Stats& s) {
        std::printf("  %-34s %8.2f ms (min %7.2f, max %7.2f)   OpenCV / this %5.2f\n", name, s.median(),
                    s.min(), s.max(), opencv.median() / s.median());
    };
    row("cv::line LINE_AA loop", opencv);
    row("draw_line_aa loop", ours_loop);
    row("draw_lines_aa, 1 thread", ours_one);
    row("draw_lines_aa, all cores", ours_all);
    imaging::discard_image(&canvas);
}

}  // namespace

int main(int argc, char** argv) {
    int passes = 15;
    std::size_t count = 40000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--passes")) passes = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--lines")) count = static_cast<std::size_t>(std::max(1, std::atoi(argv[i + 1])));
    }
    run(1280, 692, count, passes);
    run(1920, 1040, count, passes);
    return 0;
}
