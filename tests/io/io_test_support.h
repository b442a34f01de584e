// Helpers of the file layer's tests: photograph-like images, files and folders of a test's own,
// and running the other writers (ImageMagick's convert, Pillow) when they are installed.
#ifndef TESTS_IO_IO_TEST_SUPPORT_H
#define TESTS_IO_IO_TEST_SUPPORT_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace test_support {
inline std::uint8_t* pixels(Fl_RGB_Image* image) { return imaging::detail::mutable_pixels_of(image); }
}  // namespace test_support

namespace io_test {

using Bytes = std::vector<std::uint8_t>;

// Smooth gradients with a little noise and a few edges (JPEG and PNG behave as on photographs).
inline Fl_RGB_Image* photo_like(int w, int h, int d, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> noise(-3, 3);
    auto* px = new std::uint8_t[std::size_t(w) * h * d];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px + (std::size_t(y) * w + x) * d;
            const double fx = double(x) / (w > 1 ? w - 1 : 1), fy = double(y) / (h > 1 ? h - 1 : 1);
            const bool edge = (x / 16 + y / 16) % 7 == 0;
            int v[4] = {int(40 + 160 * fx), int(60 + 120 * fy), int(200 - 100 * fx * fy), int(255 - 50 * fy)};
            for (int c = 0; c < d; ++c) {
                int s = v[c % 4] + noise(gen) + (edge && c < 3 ? 40 : 0);
                p[c] = static_cast<std::uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
            }
        }
    return imaging::detail::wrap_pixels(px, w, h, d);
}

inline double mean_abs_difference(const Fl_RGB_Image* a, const Fl_RGB_Image* b) {
    const std::uint8_t* pa = imaging::detail::pixels_of(a);
    const std::uint8_t* pb = imaging::detail::pixels_of(b);
    const std::size_t n = std::size_t(a->w()) * a->h() * a->d();
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += std::abs(int(pa[i]) - int(pb[i]));
    return n ? sum / n : 0;
}

inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A folder of the test's own under /tmp, removed with what it holds.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/imaging-io-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "/tmp";
    }
    ~TempDir() {
        const std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
        if (path_ != "/tmp") (void)std::system(command.c_str());
    }
    const std::string& path() const { return path_; }
    // Names in the folder (not . and ..).
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (DIR* dir = opendir(path_.c_str())) {
            while (dirent* e = readdir(dir)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") out.push_back(n);
            }
            closedir(dir);
        }
        return out;
    }
    std::size_t entries() const { return names().size(); }

private:
    std::string path_;
};

// True when the program can be run (found on PATH or at an absolute path).
inline bool have_program(const std::string& name) {
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }


// A binary PPM (P6, maxval 255) as its width, height and RGB bytes; false when it is not one.
inline bool parse_ppm(const Bytes& file, int* w, int* h, Bytes* rgb) {
    std::size_t pos = 2;
    auto number = [&](int* value) {
        while (pos < file.size() && std::isspace(file[pos])) ++pos;
        if (pos >= file.size() || !std::isdigit(file[pos])) return false;
        *value = 0;
        while (pos < file.size() && std::isdigit(file[pos])) *value = *value * 10 + (file[pos++] - '0');
        return true;
    };
    int maxval = 0;
    if (file.size() < 2 || file[0] != 'P' || file[1] != '6' || !number(w) || !number(h) || !number(&maxval) ||
        maxval != 255)
        return false;
    ++pos;  // the single whitespace byte before the samples
    if (file.size() - pos != std::size_t(*w) * *h * 3) return false;
    rgb->assign(file.begin() + std::ptrdiff_t(pos), file.end());
    return true;
}

// libjpeg's own decode of a JPEG file to RGB, by its `djpeg -rgb` (extra options before the
// file, e.g. "-scale 1/4"); false when djpeg is missing or refuses the file.
inline bool djpeg_decode(const std::string& jpeg_path, const std::string& options, int* w, int* h, Bytes* rgb) {
    const std::string ppm = jpeg_path + ".djpeg.ppm";
    if (!run("djpeg -rgb " + options + " -outfile '" + ppm + "' '" + jpeg_path + "'")) return false;
    const bool ok = parse_ppm(read_file(ppm), w, h, rgb);
    std::remove(ppm.c_str());
    return ok;
}

}  // namespace io_test

#endif  // TESTS_IO_IO_TEST_SUPPORT_H
