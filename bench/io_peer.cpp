// io_peer: loading and saving image files with the toolkit's file layer, with OpenCV's
// cv::imread / cv::imwrite and with Pillow, in one run, on the same files.
//
// The pictures are photograph-like and made here deterministically (smooth gradients, fine noise
// and a few hard edges, so that PNG and JPEG files have realistic sizes): 1920 x 1080 and
// 4000 x 3000 by default. Each is written once as PNG (compression level 6), JPEG (quality 90,
// 4:2:0), lossy WebP (quality 75) and TIFF (Deflate) by the toolkit, and as GIF (256 colours) by
// Pillow; those files are what all three load (OpenCV has no GIF). Saving is timed with the same
// settings for all three: PNG at the same zlib level (--level), JPEG and WebP at the same quality,
// TIFF with Adobe Deflate, each writing a file of its own, whose size is printed beside the times.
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
    int webp_quality = 75;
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

// Formats timed: the toolkit's format, the extension, OpenCV's write parameters (OpenCV has no
// GIF), and whether the toolkit saves it (GIF: loads only, its file written by Pillow).
struct Format {
    const char* name;
    const char* ext;
    imaging::FileFormat format;
    bool opencv;
    bool save;
};

const Format kFormats[] = {{"PNG", "png", imaging::FileFormat::Png, true, true},
                           {"JPEG", "jpg", imaging::FileFormat::Jpeg, true, true},
                           {"WebP", "webp", imaging::FileFormat::Webp, true, true},
                           {"TIFF", "tif", imaging::FileFormat::Tiff, true, true},
                           {"GIF", "gif", imaging::FileFormat::Gif, false, false}};

std::vector<int> opencv_params(const Format& f, const Options& o) {
    switch (f.format) {
    case imaging::FileFormat::Png: return {cv::IMWRITE_PNG_COMPRESSION, o.level};
    case imaging::FileFormat::Jpeg: return {cv::IMWRITE_JPEG_QUALITY, o.quality};
    case imaging::FileFormat::Webp: return {cv::IMWRITE_WEBP_QUALITY, o.webp_quality};
    default: return {cv::IMWRITE_TIFF_COMPRESSION, 8};  // Adobe Deflate, as the toolkit's default
    }
}

// Pillow: for each "input,kind,output" group, the medians of loading the input and (but for GIF)
// saving the loaded picture with the same settings as the others; also writes the GIF the others
// load when asked ("make-gif,png,gif" first).
const char* kPillowScript = R"PY(
import json, sys, time
from PIL import Image
reps, level, quality, webp_quality = (int(v) for v in sys.argv[1:5])
save_args = {"png": {"compress_level": level}, "jpg": {"quality": quality}, "webp": {"quality": webp_quality},
             "tif": {"compression": "tiff_adobe_deflate"}}
def median(v):
    v = sorted(v)
    return (v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2) * 1000
out = {}
for group in sys.argv[5:]:
    source, kind, target = group.split(",")
    if kind == "make-gif":
        Image.open(source).quantize(colors=256, dither=Image.Dither.NONE).save(target)
        continue
    load, save = [], []
    for _ in range(reps):
        t = time.perf_counter(); im = Image.open(source); im.load(); load.append(time.perf_counter() - t)
        if kind in save_args:
            t = time.perf_counter(); im.save(target, **save_args[kind]); save.append(time.perf_counter() - t)
    out[source] = {"load": median(load), "save": median(save) if save else 0}
print(json.dumps(out))
)PY";

// Runs Pillow's script on the groups; its medians per input path ("load", "save").
std::map<std::string, std::map<std::string, double>> run_pillow(const Options& o,
                                                                const std::vector<std::string>& groups) {
    std::map<std::string, std::map<std::string, double>> result;
    const std::string script = o.folder + "/pillow_io.py";
    std::ofstream(script) << kPillowScript;
    std::string command = o.python + " " + script + " " + std::to_string(o.reps) + " " +
                          std::to_string(o.level) + " " + std::to_string(o.quality) + " " +
                          std::to_string(o.webp_quality);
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
        "io_peer: load and save PNG, JPEG, WebP and TIFF (and load GIF) with the toolkit, OpenCV\n"
        "and Pillow\n"
        "  --size WxH       a picture size (repeatable; default 1920x1080 and 4000x3000)\n"
        "  --reps N         repetitions per measurement (default 7)\n"
        "  --level N        PNG zlib level for all three (default 6)\n"
        "  --quality N      JPEG quality for all three (default 90)\n"
        "  --webp-quality N lossy WebP quality for all three (default 75)\n"
        "  --python PATH    the Python with Pillow (default /usr/bin/python3)\n"
        "  --no-pillow      leave Pillow out (and GIF, whose file Pillow writes)\n");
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
        } else if (a == "--webp-quality") {
            o.webp_quality = std::atoi(next().c_str());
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
    std::printf("io_peer: PNG level %d, JPEG quality %d (4:2:0), WebP quality %d, TIFF Deflate, %d "
                "repetitions, medians in ms; ratio = toolkit / peer\n",
                o.level, o.quality, o.webp_quality, o.reps);

    struct Row {
        std::string name, input, output_pil;
        bool save, opencv;
        double ours, cv, pil;
        long size_ours, size_cv, size_pil;
    };
    std::vector<std::vector<Row>> tables;
    std::vector<std::string> groups;
    imaging::SaveOptions save;
    save.png_compression = o.level;
    save.jpeg_quality = o.quality;
    save.webp_quality = o.webp_quality;
    save.jpeg_subsampling = imaging::ChromaSubsampling::S420;  // what OpenCV and Pillow write at every quality
    for (const auto& size : o.sizes) {
        const int w = size.first, h = size.second;
        imaging::ImagePtr picture(photo(w, h));
        const cv::Mat bgr = to_bgr(picture.get());
        const std::string base = o.folder + "/" + std::to_string(w) + "x" + std::to_string(h);
        // The files every decoder loads: the toolkit's, and Pillow's GIF.
        std::vector<const Format*> formats;
        for (const Format& f : kFormats) {
            const std::string path = base + "." + f.ext;
            if (f.save) {
                imaging::IoStatus status;
                if (!imaging::save_image(picture.get(), path.c_str(), f.format, save, &status)) {
                    std::fprintf(stderr, "io_peer: %s\n", status.message.c_str());
                    return 1;
                }
            } else {
                if (!o.pillow) continue;
                run_pillow(o, {base + ".png," + "make-gif," + path});
                if (file_size(path) <= 0) continue;
            }
            formats.push_back(&f);
        }
        std::vector<std::vector<double>> t(formats.size() * 4);
        std::vector<bool> same(formats.size(), true);
        for (int r = 0; r < o.reps + 1; ++r) {  // the first repetition warms up
            for (std::size_t i = 0; i < formats.size(); ++i) {
                const Format& f = *formats[i];
                const std::string input = base + "." + f.ext;
                const std::string ours_out = base + "-ours." + f.ext, cv_out = base + "-cv." + f.ext;
                const double t0 = now_ms();
                imaging::ImagePtr a(imaging::load_image(input.c_str()));
                const double t1 = now_ms();
                cv::Mat b;
                if (f.opencv) b = cv::imread(input, cv::IMREAD_COLOR);
                const double t2 = now_ms();
                if (f.save) imaging::save_image(picture.get(), ours_out.c_str(), f.format, save);
                const double t3 = now_ms();
                if (f.save && f.opencv) cv::imwrite(cv_out, bgr, opencv_params(f, o));
                const double t4 = now_ms();
                if (!a || (f.opencv && b.empty())) {
                    std::fprintf(stderr, "io_peer: loading %s failed\n", input.c_str());
                    return 1;
                }
                if (r == 0) {
                    // The same pixels as OpenCV's decode?
                    if (f.opencv) same[i] = cv::norm(to_bgr(a.get()), b, cv::NORM_INF) == 0;
                    continue;
                }
                t[4 * i].push_back(t1 - t0), t[4 * i + 1].push_back(t2 - t1);
                t[4 * i + 2].push_back(t3 - t2), t[4 * i + 3].push_back(t4 - t3);
            }
        }
        std::printf("%dx%d: files", w, h);
        for (std::size_t i = 0; i < formats.size(); ++i)
            std::printf(" %s %ld bytes%s", formats[i]->name, file_size(base + "." + formats[i]->ext),
                        !formats[i]->opencv ? "" : same[i] ? " (same pixels as OpenCV's decode)" : " (pixels DIFFER from OpenCV's)");
        std::printf("\n");
        std::vector<Row> rows;
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const Format& f = *formats[i];
            const std::string input = base + "." + f.ext;
            const long in_size = file_size(input);
            rows.push_back({std::string(f.name) + " load", input, "", false, f.opencv, median(t[4 * i]),
                            median(t[4 * i + 1]), 0, in_size, in_size, in_size});
            if (f.save)
                rows.push_back({std::string(f.name) + " save", input, base + "-pil." + f.ext, true, f.opencv,
                                median(t[4 * i + 2]), median(t[4 * i + 3]), 0, file_size(base + "-ours." + f.ext),
                                file_size(base + "-cv." + f.ext), 0});
            groups.push_back(input + "," + f.ext + "," + base + "-pil." + f.ext);
        }
        tables.push_back(rows);
    }
    std::map<std::string, std::map<std::string, double>> pillow;
    if (o.pillow) pillow = run_pillow(o, groups);
    std::printf("\n%-11s %-9s %10s %10s %10s %9s %9s   %s\n", "size", "operation", "toolkit", "OpenCV",
                "Pillow", "/OpenCV", "/Pillow", "file bytes (toolkit, OpenCV, Pillow)");
    for (std::size_t s = 0; s < tables.size(); ++s) {
        const std::string size = std::to_string(o.sizes[s].first) + "x" + std::to_string(o.sizes[s].second);
        for (Row& row : tables[s]) {
            auto found = pillow.find(row.input);
            row.pil = found != pillow.end() ? found->second[row.save ? "save" : "load"] : 0;
            if (row.save) row.size_pil = file_size(row.output_pil);
            char cv[32] = "-", cv_ratio[32] = "-", pil[32] = "-", pil_ratio[32] = "-";
            if (row.opencv) {
                std::snprintf(cv, sizeof cv, "%.2f", row.cv);
                std::snprintf(cv_ratio, sizeof cv_ratio, "%.2f", row.ours / row.cv);
            }
            if (row.pil > 0) {
                std::snprintf(pil, sizeof pil, "%.2f", row.pil);
                std::snprintf(pil_ratio, sizeof pil_ratio, "%.2f", row.ours / row.pil);
            }
            std::printf("%-11s %-9s %10.2f %10s %10s %9s %9s   ", size.c_str(), row.name.c_str(), row.ours, cv, pil,
                        cv_ratio, pil_ratio);
            if (row.save)
                std::printf("%ld, %ld, %ld\n", row.size_ours, row.opencv ? row.size_cv : 0, row.size_pil);
            else
                std::printf("(the loaded file) %ld\n", row.size_ours);
        }
    }
    std::printf("\nload average (1, 5, 15 min) before: %s, after: %s\n", load_before.c_str(),
                load_average().c_str());
    const std::string cleanup = "rm -rf '" + o.folder + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
