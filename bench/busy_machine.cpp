// The toolkit on a machine that is not idle (not run by the tests): for K = 0, 1, P/4 and P/2
// other programs keeping one CPU busy each (P processors; 0, 1, 4, 8 on 15), in one run, the
// all-core and one-thread times of
//   - rescale 1920 x 1080 -> 1280 x 720 bicubic, beside OpenCV's cv::resize INTER_CUBIC (its own
//     default threads),
//   - invert of 1920 x 1080,
//   - the processor time per call of invert 64 x 64,
//   - drawperf's frame at 1280 x 692 (frame_bench's row),
// and, per K, 8 worker processes each running the rescale: at the default width against one
// thread each. The spinners are child processes that run a busy loop until they are killed.
// Every figure is a median of repeated calls; the load (/proc/loadavg) is printed beside each K.
//
// usage: busy_machine [--calls N] [--frames N] [--spinners K,K,...]
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/frame_bench/measure.h"
#include "imaging/imaging.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Median wall time of `calls` runs of f (after 3 unmeasured ones).
double time_ms(int calls, const std::function<void()>& f) {
    for (int i = 0; i < 3; ++i) f();
    std::vector<double> t;
    for (int i = 0; i < calls; ++i) {
        const double start = now_ms();
        f();
        t.push_back(now_ms() - start);
    }
    return median(t);
}

// Processor time of the whole process per call of f, in microseconds, over `calls` calls.
double cpu_us_per_call(int calls, const std::function<void()>& f) {
    for (int i = 0; i < 10; ++i) f();
    const double start = thread_cpu_ms();
    for (int i = 0; i < calls; ++i) f();
    return (thread_cpu_ms() - start) * 1000.0 / calls;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    if (!(in >> a >> b >> c)) return "unknown";
    return a + " " + b + " " + c;
}

std::vector<pid_t> start_spinners(int k) {
    std::vector<pid_t> pids;
    for (int i = 0; i < k; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long x = 0;
            for (;;) x = x + 1;
        }
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}

void stop(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

Fl_RGB_Image* random_image(int w, int h) {
    std::mt19937 random(7);
    auto* px = new std::uint8_t[static_cast<std::size_t>(w) * h * 3];
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h * 3; ++i)
        px[i] = static_cast<std::uint8_t>(random());
    auto* image = new Fl_RGB_Image(px, w, h, 3);
    image->alloc_array = 1;
    return image;
}

// Wall time of `processes` child processes, each at `width` threads running the rescale `calls`
// times.
double processes_ms(int processes, int width, int calls, const Fl_RGB_Image* source) {
    const double start = now_ms();
    std::vector<pid_t> pids;
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (width > 0) imaging::set_thread_count(width);
            for (int c = 0; c < calls; ++c) {
                Fl_RGB_Image* r = imaging::rescale(source, 1280, 720, imaging::ResizeFilterKind::Bicubic);
                imaging::discard_image(&r);
            }
            _exit(0);
        }
        if (pid > 0) pids.push_back(pid);
    }
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    return now_ms() - start;
}

double frame_ms(int threads, int frames) {
    frame_bench::Settings s;
    s.frames = frames;
    s.warmup = 5;
    s.settle = 300;
    frame_bench::Row row;
    std::string error;
    if (!frame_bench::measure_row(s, threads, nullptr, &row, &error)) return -1;
    return row.frame_ms;
}

std::vector<int> parse_list(const char* text) {
    std::vector<int> out;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) break;
        out.push_back(static_cast<int>(v));
        p = *end == ',' ? end + 1 : end;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int processors = imaging::thread_count();
    int calls = 41;
    int frames = 60;
    std::vector<int> spinners = {0, 1, (processors * 4 + 7) / 15, (processors * 8 + 7) / 15};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--calls") == 0) calls = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--spinners") == 0) spinners = parse_list(argv[i + 1]);
    }
    Fl_RGB_Image* big = random_image(1920, 1080);
    Fl_RGB_Image* small = random_image(64, 64);
    cv::Mat mat(1080, 1920, CV_8UC3, const_cast<char*>(big->data()[0]));
    cv::Mat resized;
    std::printf("busy_machine: %d processors, default width %d, OpenCV %s with %d threads\n",
                processors, imaging::thread_count(), CV_VERSION, cv::getNumThreads());
    std::printf("times in ms (medians of %d calls); invert 64 x 64 in us of processor time per call\n",
                calls);
    std::printf("%3s %-16s %9s %9s %9s | %8s %8s | %8s %8s | %8s %8s | %8s %8s\n", "K", "load",
                "rescale", "1 thread", "OpenCV", "invert", "1 thread", "64 cpu", "1 thread",
                "frame", "1 thread", "8 procs", "8 x 1");
    for (const int k : spinners) {
        const std::vector<pid_t> pids = start_spinners(k);
        usleep(300 * 1000);
        const std::string load = load_average();
        auto rescale = [&] {
            Fl_RGB_Image* r = imaging::rescale(big, 1280, 720, imaging::ResizeFilterKind::Bicubic);
            imaging::discard_image(&r);
        };
        auto invert = [&] { imaging::invert_in_place(big); };
        auto invert_small = [&] { imaging::invert_in_place(small); };
        double all[5], one[5];
        imaging::set_thread_count(processors);
        all[0] = time_ms(calls, rescale);
        const double opencv = time_ms(calls, [&] {
            cv::resize(mat, resized, cv::Size(1280, 720), 0, 0, cv::INTER_CUBIC);
        });
        all[1] = time_ms(calls, invert);
        all[2] = cpu_us_per_call(calls * 50, invert_small);
        all[3] = frame_ms(processors, frames);
        all[4] = processes_ms(8, 0, 10, big);
        imaging::set_thread_count(1);
        one[0] = time_ms(calls, rescale);
        one[1] = time_ms(calls, invert);
        one[2] = cpu_us_per_call(calls * 50, invert_small);
        one[3] = frame_ms(1, frames);
        one[4] = processes_ms(8, 1, 10, big);
        imaging::set_thread_count(processors);
        stop(pids);
        std::printf("%3d %-16s %9.2f %9.2f %9.2f | %8.3f %8.3f | %8.1f %8.1f | %8.2f %8.2f | %8.0f %8.0f\n",
                    k, load.c_str(), all[0], one[0], opencv, all[1], one[1], all[2], one[2],
                    all[3], one[3], all[4], one[4]);
        std::fflush(stdout);
    }
    imaging::discard_image(&big);
    imaging::discard_image(&small);
    return 0;
}
