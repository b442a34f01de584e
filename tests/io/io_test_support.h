// Helpers of the file layer's tests: photograph-like images, files and folders of a test's own,
// and running the other writers (ImageMagick's convert, Pillow) when they are installed.
#ifndef TESTS_IO_IO_TEST_SUPPORT_H
#define TESTS_IO_IO_TEST_SUPPORT_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fstream>
#include <iterator>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/io.h"
#include "test_support.h"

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

// A GIF built with giflib: a screen of sw x sh with a global table, one image of fw x fh at
// (left, top), its indices `indices`, a transparent index (or -1), interlaced or not.
inline Bytes giflib_file(int sw, int sh, int left, int top, int fw, int fh, const Bytes& indices, int transparent,
                  bool interlaced, int background, const std::vector<GifColorType>& colours) {
    Bytes out;
    auto write = [](GifFileType* gif, const GifByteType* data, int n) {
        auto* bytes = static_cast<Bytes*>(gif->UserData);
        bytes->insert(bytes->end(), data, data + n);
        return n;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write, &error);
    EXPECT_TRUE(gif);
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    EGifSetGifVersion(gif, true);
    EXPECT_EQ(EGifPutScreenDesc(gif, sw, sh, 8, background, map), GIF_OK);
    if (transparent >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = transparent;
        GifByteType block[4];
        const size_t n = EGifGCBToExtension(&gcb, block);
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), block), GIF_OK);
    }
    EXPECT_EQ(EGifPutImageDesc(gif, left, top, fw, fh, interlaced, nullptr), GIF_OK);
    // Rows are given in the order they are stored: interlaced passes first.
    std::vector<int> order;
    if (interlaced) {
        const int first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = first[pass]; y < fh; y += step[pass]) order.push_back(y);
    } else {
        for (int y = 0; y < fh; ++y) order.push_back(y);
    }
    for (int y : order)
        EXPECT_EQ(EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + std::size_t(y) * fw), fw), GIF_OK);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Runs a script of tests/io that writes files of other writers into a folder and prints their
// manifest (FILE EXPECTED WIDTH HEIGHT DEPTH MODE, see make_foreign_files.py), then loads each file
// and compares it with what the manifest expects: at least min_files files.
inline void check_foreign_files(const std::string& script_name, int min_files) {
    const std::string python = IMAGING_PYTHON;
    if (access(python.c_str(), X_OK) != 0) GTEST_SKIP() << python << " is not installed";
    TempDir dir;
    const std::string script = std::string(IMAGING_TEST_SOURCE_DIR) + "/io/" + script_name;
    const std::string command = python + " '" + script + "' '" + dir.path() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string manifest;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) manifest.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << manifest;
    if (manifest.empty()) GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";

    std::istringstream lines(manifest);
    std::string name, expected_name, mode;
    int w = 0, h = 0, d = 0, files = 0;
    while (lines >> name >> expected_name >> w >> h >> d >> mode) {
        ++files;
        SCOPED_TRACE(name);
        const std::string path = dir.path() + "/" + name;
        imaging::IoStatus status;
        imaging::ImagePtr image(imaging::load_image(path.c_str(), &status));
        if (mode == "refused") {
            EXPECT_FALSE(image);
            EXPECT_EQ(imaging::io_error_name(status.code), expected_name) << status.message;
            continue;
        }
        ASSERT_TRUE(image) << status.message;
        ASSERT_EQ(image->w(), w);
        ASSERT_EQ(image->h(), h);
        ASSERT_EQ(image->d(), d);
        const Bytes expected = read_file(dir.path() + "/" + expected_name);
        const Bytes got = test_support::bytes_of(image.get());
        ASSERT_EQ(expected.size(), got.size());
        if (mode == "exact") {
            EXPECT_EQ(got, expected);
        } else {  // opaque: colours only where the pixel is opaque
            std::size_t differing = 0;
            for (std::size_t p = 0; p < got.size(); p += 4) {
                if (got[p + 3] != expected[p + 3]) ++differing;
                else if (expected[p + 3] == 255 && std::memcmp(&got[p], &expected[p], 3) != 0) ++differing;
            }
            EXPECT_EQ(differing, 0u);
        }
    }
    EXPECT_GE(files, min_files);
}

// ---- encoding, loading and refusals of the format tests ------------------------------------

inline Bytes encode(const Fl_RGB_Image* image, imaging::FileFormat format, const imaging::SaveOptions& options = {}) {
    Bytes out;
    imaging::IoStatus status;
    EXPECT_TRUE(imaging::encode_image(image, format, &out, options, &status)) << status.message;
    return out;
}

inline imaging::ImagePtr load(const Bytes& file, const imaging::LoadOptions& options = {},
                       imaging::ImageMetadata* metadata = nullptr) {
    imaging::IoStatus status;
    imaging::ImagePtr image(imaging::load_image_from_memory(file.data(), file.size(), &status, options, metadata));
    EXPECT_TRUE(image) << status.message;
    return image;
}

inline bool have_pillow() {
    return access(IMAGING_PYTHON, X_OK) == 0 && run(std::string(IMAGING_PYTHON) + " -c 'import PIL'");
}

struct Refusal {
    const char* what;
    Bytes file;
    imaging::IoError code;
    const char* part;
};

// Loads each file from a path in a folder of its own: refused with its code and message part,
// and the folder holds only the input afterwards.
inline void expect_refusals(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.path() + "/input";
        write_file(path, c.file);
        imaging::IoStatus status;
        imaging::ImagePtr image(imaging::load_image(path.c_str(), &status));
        EXPECT_FALSE(image);
        EXPECT_EQ(status.code, c.code) << imaging::io_error_name(status.code) << ": " << status.message;
        EXPECT_NE(status.message.find(c.part), std::string::npos) << status.message << " (wanted: " << c.part << ")";
        EXPECT_EQ(dir.entries(), 1u);
    }
}

inline Bytes cut(const Bytes& file, std::size_t size) { return Bytes(file.begin(), file.begin() + size); }

inline Bytes le(std::initializer_list<std::uint32_t> values, int bytes) {
    Bytes out;
    for (std::uint32_t v : values)
        for (int b = 0; b < bytes; ++b) out.push_back(std::uint8_t(v >> (8 * b)));
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }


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
