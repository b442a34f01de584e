// io_peer: loading and saving image files with the toolkit's file layer, with OpenCV's
// cv::imread / cv::imwrite and with Pillow, in one run, on the same files.
//
// The pictures are photograph-like and made here deterministically (smooth gradients, fine noise
// and a few hard edges, so that PNG and JPEG files have realistic sizes): 1920 x 1080 and
// 4000 x 3000 by default. Each is written once as PNG (compression level 6) and as JPEG (quality
// 90, 4:2:0) by the toolkit; those files are what all three load. Saving is timed with the same
// settings for all three: PNG at the same zlib level (--level), JPEG at the same quality, each
// writing a file of its own, whose size is printed beside the times.
//
// Method: every repetition times the toolkit, then OpenCV (each call on one thread: OpenCV's
// pool set to 1), in turn, so that a change in the machine's load hits both alike; Pillow runs in
// a Python process of its own started by this program (/usr/bin/python3 by default), timing the
// same files with time.perf_counter in the same way. Medians over the repetitions; ratios are
// toolkit / peer (below 1 is faster). The load average is read before and after.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/io.h"

namespace {

struct Options {
    std::vector<std::pair<int, int>> sizes{{1920, 1080}, {4000, 3000}};
    int reps = 7;
    int level = 6;
    int quality = 90;
    std::string python = "/usr/bin/python3";
    std::string folder;
    bool pillow = true;
};

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

long file_size(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? long(info.st_size) : -1;
}

// A photograph-like RGB picture: a smooth two-dimensional colour field, soft shading, fine noise
// (a sensor's), and blocks with hard edges (objects), all from a fixed seed.
Fl_RGB_Image* photo(int w, int h) {
    imaging::ImagePtr image(imaging::create_filled_image(w, h, 3, 0x000000FFu));
    std::uint8_t* px = image->array ? const_cast<std::uint8_t*>(image->array) : nullptr;
    std::mt19937 rng(20240u + w);
    std::normal_distribution<float> noise(0.0f, 2.5f);
    struct Block {
        int x, y, bw, bh;
        float r, g, b;
    };
    std::vector<Block> blocks;
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 40; ++i)
        blocks.push_back({int(u(rng) * w), int(u(rng) * h), int(w * (0.05f + 0.2f * u(rng))),
                          int(h * (0.05f + 0.2f * u(rng))), 255 * u(rng), 255 * u(rng), 255 * u(rng)});
    for (int y = 0; y < h; ++y) {
        const float fy = float(y) / h;
        for (int x = 0; x < w; ++x) {
            const float fx = float(x) / w;
            float r = 120 + 90 * std::sin(3.1f * fx + 1.3f * fy);
            float g = 110 + 80 * std::cos(2.3f * fy - 0.7f * fx);
            float b = 100 + 70 * std::sin(4.0f * fx * fy + 0.5f);
            for (const Block& k : blocks)
                if (x >= k.x && x < k.x + k.bw && y >= k.y && y < k.y + k.bh) {
                    const float shade = 0.7f + 0.3f * float(x - k.x) / (k.bw ? k.bw : 1);
                    r = k.r * shade, g = k.g * shade, b = k.b * shade;
                }
            const float v[3] = {r, g, b};
            for (int c = 0; c < 3; ++c) {
                const float s = v[c] + noise(rng);
                px[(std::size_t(y) * w + x) * 3 + c] = std::uint8_t(s < 0 ? 0 : s > 255 ? 255 : s + 0.5f);
            }
        }
    }
    return image.release();
}

cv::Mat to_bgr(const Fl_RGB_Image* image) {
    cv::Mat bgr(image->h(), image->w(), CV_8UC3);
    const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(image->array);
    for (std::size_t i = 0, n = std::size_t(image->w()) * image->h(); i < n; ++i) {
        bgr.data[3 * i] = src[3 * i + 2];
        bgr.data[3 * i + 1] = src[3 * i + 1];
        bgr.data[3 * i + 2] = src[3 * i];
    }
    return bgr;
}

const char* kPillowScript = R"PY(
import json, sys, time
from PIL import Image
reps, level, quality = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
out = {}
for group in sys.argv[4:]:
    png, jpg, png_out, jpg_out = group.split(",")
    times = {"png_load": [], "png_save": [], "jpeg_load": [], "jpeg_save": []}
    for _ in range(reps):
        t = time.perf_counter(); im = Image.open(png); im.load(); times["png_load"].append(time.perf_counter() - t)
        t = time.perf_counter(); im.save(png_out, compress_level=level); times["png_save"].append(time.perf_counter() - t)
        t = time.perf_counter(); jm = Image.open(jpg); jm.load(); times["jpeg_load"].append(time.perf_counter() - t)
        t = time.perf_counter(); im.save(jpg_out, quality=quality); times["jpeg_save"].append(time.perf_counter() - t)
    med = {k: sorted(v)[len(v) // 2] * 1000 if len(v) % 2 else (sorted(v)[len(v) // 2 - 1] + sorted(v)[len(v) // 2]) * 500 for k, v in times.items()}
    out[png] = med
print(json.dumps(out))
)PY";

// The Pillow process's medians per PNG path: png_load, png_save, jpeg_load, jpeg_save.
std::map<std::string, std::map<std::string, double>> run_pillow(const Options& o,
                                                                const std::vector<std::string>& groups) {
    std::map<std::string, std::map<std::string, double>> result;
    const std::string script = o.folder + "/pillow_io.py";
    std::ofstream(script) << kPillowScript;
    std::string command = o.python + " " + script + " " + std::to_string(o.reps) + " " +
                          std::to_string(o.level) + " " + std::to_string(o.quality);
    for (const auto& s : groups) command += " " + s;
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    if (pclose(pipe) != 0) return result;
    // A tiny reader of {"path": {"key": number, ...}, ...}.
    std::size_t pos = 0;
    while ((pos = text.find('"', pos)) != std::string::npos) {
        const std::size_t end = text.find('"', pos + 1);
        const std::string path = text.substr(pos + 1, end - pos - 1);
        const std::size_t close = text.find('}', end);
        std::size_t p = text.find('{', end);
        while (true) {
            const std::size_t k = text.find('"', p);
            if (k == std::string::npos || k > close) break;
            const std::size_t ke = text.find('"', k + 1);
            const std::string key = text.substr(k + 1, ke - k - 1);
            const std::size_t colon = text.find(':', ke);
            result[path][key] = std::strtod(text.c_str() + colon + 1, nullptr);
            p = text.find_first_of(",}", colon);
            if (p == std::string::npos || p >= close) break;
        }
        pos = close + 1;
    }
    return result;
}

void usage() {
    std::printf(
        "io_peer: load and save PNG and JPEG with the toolkit, OpenCV and Pillow\n"
        "  --size WxH       a picture size (repeatable; default 1920x1080 and 4000x3000)\n"
        "  --reps N         repetitions per measurement (default 7)\n"
        "  --level N        PNG zlib level for all three (default 6)\n"
        "  --quality N      JPEG quality for all three (default 90)\n"
        "  --python PATH    the Python with Pillow (default /usr/bin/python3)\n"
        "  --no-pillow      leave Pillow out\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool sizes_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--size") {
            int w = 0, h = 0;
            if (std::sscanf(next().c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return usage(), 2;
            if (!sizes_given) o.sizes.clear();
            sizes_given = true;
            o.sizes.push_back({w, h});
        } else if (a == "--reps") {
            o.reps = std::max(1, std::atoi(next().c_str()));
        } else if (a == "--level") {
            o.level = std::atoi(next().c_str());
        } else if (a == "--quality") {
            o.quality = std::atoi(next().c_str());
        } else if (a == "--python") {
            o.python = next();
        } else if (a == "--no-pillow") {
            o.pillow = false;
        } else {
            usage();
            return a == "--help" ? 0 : 2;
        }
    }
    char pattern[] = "/tmp/io_peer-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    o.folder = pattern;
    cv::setNumThreads(1);
    const std::string load_before = load_average();
    std::printf("io_peer: PNG level %d, JPEG quality %d (4:2:0), %d repetitions, medians in ms; "
                "ratio = toolkit / peer\n",
                o.level, o.quality, o.reps);

    struct Row {
        std::string name;
        double ours, cv, pil;
        long size_ours, size_cv, size_pil;
    };
    std::vector<std::vector<Row>> tables;
    std::vector<std::string> groups;
    std::vector<std::string> png_paths;
    imaging::SaveOptions save;
    save.png_compression = o.level;
    save.jpeg_quality = o.quality;
    save.jpeg_subsampling = imaging::ChromaSubsampling::S420;  // what OpenCV and Pillow write at every quality
    for (const auto& size : o.sizes) {
        const int w = size.first, h = size.second;
        imaging::ImagePtr picture(photo(w, h));
        const cv::Mat bgr = to_bgr(picture.get());
        const std::string base = o.folder + "/" + std::to_string(w) + "x" + std::to_string(h);
        const std::string png = base + ".png", jpg = base + ".jpg";
        imaging::IoStatus status;
        if (!imaging::save_image(picture.get(), png.c_str(), imaging::FileFormat::Png, save, &status) ||
            !imaging::save_image(picture.get(), jpg.c_str(), imaging::FileFormat::Jpeg, save, &status)) {
            std::fprintf(stderr, "io_peer: %s\n", status.message.c_str());
            return 1;
        }
        const std::string png_ours = base + "-ours.png", png_cv = base + "-cv.png", png_pil = base + "-pil.png";
        const std::string jpg_ours = base + "-ours.jpg", jpg_cv = base + "-cv.jpg", jpg_pil = base + "-pil.jpg";
        std::vector<double> t[8];
        const std::vector<int> png_params{cv::IMWRITE_PNG_COMPRESSION, o.level};
        const std::vector<int> jpg_params{cv::IMWRITE_JPEG_QUALITY, o.quality};
        bool same_png = true, same_jpeg = true;
        for (int r = 0; r < o.reps + 1; ++r) {  // the first repetition warms up
            double t0 = now_ms();
            imaging::ImagePtr a(imaging::load_image(png.c_str()));
            double t1 = now_ms();
            cv::Mat b = cv::imread(png, cv::IMREAD_UNCHANGED);
            double t2 = now_ms();
            imaging::save_image(picture.get(), png_ours.c_str(), imaging::FileFormat::Png, save);
            double t3 = now_ms();
            cv::imwrite(png_cv, bgr, png_params);
            double t4 = now_ms();
            imaging::ImagePtr c(imaging::load_image(jpg.c_str()));
            double t5 = now_ms();
            cv::Mat d = cv::imread(jpg, cv::IMREAD_COLOR);
            double t6 = now_ms();
            imaging::save_image(picture.get(), jpg_ours.c_str(), imaging::FileFormat::Jpeg, save);
            double t7 = now_ms();
            cv::imwrite(jpg_cv, bgr, jpg_params);
            double t8 = now_ms();
            if (!a || !c || b.empty() || d.empty()) {
                std::fprintf(stderr, "io_peer: a load failed\n");
                return 1;
            }
            if (r == 0) {
                // Both decoders give the same pixels? (PNG must; JPEG does when both use
                // libjpeg-turbo's default decode.)
                const cv::Mat ours_png = to_bgr(a.get()), ours_jpg = to_bgr(c.get());
                same_png = cv::norm(ours_png, b, cv::NORM_INF) == 0;
                same_jpeg = cv::norm(ours_jpg, d, cv::NORM_INF) == 0;
                continue;
            }
            t[0].push_back(t1 - t0), t[1].push_back(t2 - t1), t[2].push_back(t3 - t2), t[3].push_back(t4 - t3);
            t[4].push_back(t5 - t4), t[5].push_back(t6 - t5), t[6].push_back(t7 - t6), t[7].push_back(t8 - t7);
        }
        std::printf("%dx%d: toolkit's files PNG %ld bytes, JPEG %ld bytes; same pixels as OpenCV's "
                    "decode: PNG %s, JPEG %s\n",
                    w, h, file_size(png), file_size(jpg), same_png ? "yes" : "NO", same_jpeg ? "yes" : "NO");
        tables.push_back({{"PNG load", median(t[0]), median(t[1]), 0, file_size(png), file_size(png), file_size(png)},
                          {"PNG save", median(t[2]), median(t[3]), 0, file_size(png_ours), file_size(png_cv), 0},
                          {"JPEG load", median(t[4]), median(t[5]), 0, file_size(jpg), file_size(jpg), file_size(jpg)},
                          {"JPEG save", median(t[6]), median(t[7]), 0, file_size(jpg_ours), file_size(jpg_cv), 0}});
        groups.push_back(png + "," + jpg + "," + png_pil + "," + jpg_pil);
        png_paths.push_back(png);
    }
    std::map<std::string, std::map<std::string, double>> pillow;
    if (o.pillow) pillow = run_pillow(o, groups);
    const char* keys[4] = {"png_load", "png_save", "jpeg_load", "jpeg_save"};
    std::printf("\n%-11s %-9s %10s %10s %10s %9s %9s   %s\n", "size", "operation", "toolkit", "OpenCV",
                "Pillow", "/OpenCV", "/Pillow", "file bytes (toolkit, OpenCV, Pillow)");
    for (std::size_t s = 0; s < tables.size(); ++s) {
        const std::string size = std::to_string(o.sizes[s].first) + "x" + std::to_string(o.sizes[s].second);
        const std::string base = png_paths[s].substr(0, png_paths[s].size() - 4);
        for (int k = 0; k < 4; ++k) {
            Row& row = tables[s][k];
            auto found = pillow.find(png_paths[s]);
            row.pil = found != pillow.end() ? found->second[keys[k]] : 0;
            if (k == 1) row.size_pil = file_size(base + "-pil.png");
            if (k == 3) row.size_pil = file_size(base + "-pil.jpg");
            char pil[32] = "-", pil_ratio[32] = "-";
            if (row.pil > 0) {
                std::snprintf(pil, sizeof pil, "%.2f", row.pil);
                std::snprintf(pil_ratio, sizeof pil_ratio, "%.2f", row.ours / row.pil);
            }
            std::printf("%-11s %-9s %10.2f %10.2f %10s %9.2f %9s   ", size.c_str(), row.name.c_str(), row.ours,
                        row.cv, pil, row.ours / row.cv, pil_ratio);
            if (k % 2 == 1)
                std::printf("%ld, %ld, %ld\n", row.size_ours, row.size_cv, row.size_pil);
            else
                std::printf("(the toolkit's file) %ld\n", row.size_ours);
        }
    }
    std::printf("\nload average (1, 5, 15 min) before: %s, after: %s\n", load_before.c_str(),
                load_average().c_str());
    const std::string cleanup = "rm -rf '" + o.folder + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
