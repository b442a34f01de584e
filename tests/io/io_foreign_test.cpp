// Files written by other writers (ImageMagick's convert and Pillow, made at test time by
// make_foreign_files.py) load with exactly the pixels they hold: PNG of every colour type,
// 1- to 16-bit, interlaced, palette with tRNS; BMP of 1, 8, 24 and 32 bits; PNM P4/P5/P6/P7 and
// 16-bit; JPEG baseline, 4:4:4, progressive and grey, decoded to the same bytes as Pillow's
// libjpeg decode; CMYK (Pillow's, Adobe's inverted form) and YCCK (ImageMagick's) JPEG to the
// same bytes as OpenCV's decode; and WebP, TIFF and GIF of every variant (see
// make_webp_tiff_gif_files.py).
#include <gtest/gtest.h>
#include <spng.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "imaging/io.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using imaging::IoError;
using imaging::IoStatus;

TEST(IoForeignFiles, LoadWithTheWrittenPixels) { io_test::check_foreign_files("make_foreign_files.py", 20); }

// WebP, TIFF and GIF of Pillow, ImageMagick, cwebp, gif2webp and tiffcp (make_webp_tiff_gif_files.py).
TEST(IoForeignFiles, WebpTiffAndGifLoadWithTheWrittenPixels) {
    io_test::check_foreign_files("make_webp_tiff_gif_files.py", 30);
}

}  // namespace

namespace {

// A PNG written by libspng itself with a tRNS chunk: 8- and 16-bit grey and RGB, where the one
// transparent colour must load with alpha 0 and every other pixel with alpha 255, 16-bit samples
// rounded as (v * 255 + 32767) / 65535.
io_test::Bytes spng_file(int colour_type, int bits, const std::vector<std::uint16_t>& samples, int w, int h,
                         const spng_trns& trns) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = w;
    ihdr.height = h;
    ihdr.bit_depth = static_cast<std::uint8_t>(bits);
    ihdr.color_type = static_cast<std::uint8_t>(colour_type);
    spng_set_ihdr(ctx, &ihdr);
    spng_trns copy = trns;
    spng_set_trns(ctx, &copy);
    io_test::Bytes raw;
    for (std::uint16_t v : samples) {
        if (bits == 16) {  // libspng takes 16-bit samples in the machine's byte order
            std::uint8_t two[2];
            std::memcpy(two, &v, 2);
            raw.insert(raw.end(), two, two + 2);
        } else {
            raw.push_back(static_cast<std::uint8_t>(v));
        }
    }
    int error = spng_encode_image(ctx, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t length = 0;
    void* buffer = error ? nullptr : spng_get_png_buffer(ctx, &length, &error);
    io_test::Bytes file(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    std::free(buffer);
    spng_ctx_free(ctx);
    EXPECT_EQ(error, 0);
    return file;
}

TEST(IoForeignFiles, TransparentColourOfGreyAndRgbPng) {
    const int w = 5, h = 3;
    for (int bits : {8, 16}) {
        for (int colour : {0, 2}) {
            const int channels = colour == 0 ? 1 : 3;
            const std::uint16_t top = bits == 16 ? 65535 : 255;
            std::vector<std::uint16_t> samples;
            for (int i = 0; i < w * h * channels; ++i)
                samples.push_back(static_cast<std::uint16_t>((i * 4099u + 77u) % (top + 1u)));
            // The transparent colour: that of pixel 4 (and of every pixel equal to it).
            spng_trns trns{};
            trns.gray = samples[4 * channels];
            if (channels == 3) {
                trns.red = samples[12], trns.green = samples[13], trns.blue = samples[14];
            }
            const io_test::Bytes file = spng_file(colour, bits, samples, w, h, trns);
            IoStatus status;
            imaging::ImagePtr image(imaging::load_image_from_memory(file.data(), file.size(), &status));
            ASSERT_TRUE(image) << status.message;
            ASSERT_EQ(image->d(), 4);
            const io_test::Bytes got = test_support::bytes_of(image.get());
            for (int p = 0; p < w * h; ++p) {
                bool transparent = true;
                for (int c = 0; c < channels; ++c) {
                    const std::uint16_t v = samples[p * channels + c];
                    const std::uint16_t key = channels == 1 ? trns.gray : c == 0 ? trns.red : c == 1 ? trns.green : trns.blue;
                    transparent = transparent && v == key;
                    const unsigned expected = bits == 16 ? (v * 255u + 32767u) / 65535u : v;
                    for (int k = (channels == 1 ? 0 : c); k <= (channels == 1 ? 2 : c); ++k)
                        EXPECT_EQ(got[p * 4 + k], expected) << bits << "-bit type " << colour << " pixel " << p;
                }
                EXPECT_EQ(got[p * 4 + 3], transparent ? 0 : 255) << bits << "-bit type " << colour << " pixel " << p;
            }
        }
    }
}

}  // namespace

namespace {

// The other way round: Pillow reads the PNG, BMP and PPM files the toolkit writes, and ImageMagick
// its PAM files, with the pixels that were saved (JPEG: Pillow's decode equals ours).
TEST(IoForeignFiles, OtherReadersReadOurFiles) {
    const std::string python = IMAGING_PYTHON;
    if (access(python.c_str(), X_OK) != 0 || !io_test::run(python + " -c 'import PIL'"))
        GTEST_SKIP() << "Pillow is not installed";
    io_test::TempDir dir;
    std::string checks;
    for (int depth : {3, 4}) {
        test_support::Image image(io_test::photo_like(29, 13, depth, 5));
        io_test::write_file(dir.path() + "/expected" + std::to_string(depth), test_support::bytes_of(image.get()));
        for (const char* ext : {"png", "bmp", "ppm", "pam", "jpg"}) {
            const bool pam = std::string(ext) == "pam", ppm = std::string(ext) == "ppm";
            const bool jpg = std::string(ext) == "jpg";
            if ((depth == 4 && (ppm || jpg)) || (depth == 3 && pam)) continue;
            const std::string path = dir.path() + "/ours" + std::to_string(depth) + "." + ext;
            ASSERT_TRUE(imaging::save_image(image.get(), path.c_str()));
            if (pam) {
                ASSERT_TRUE(!io_test::have_program("convert") ||
                            io_test::run("convert '" + path + "' -depth 8 rgba:'" + path + ".rgba' && cmp '" + path +
                                         ".rgba' '" + dir.path() + "/expected4'"))
                    << path;
                continue;
            }
            if (jpg) {
                imaging::ImagePtr ours(imaging::load_image(path.c_str()));
                ASSERT_TRUE(ours);
                io_test::write_file(path + ".ours", test_support::bytes_of(ours.get()));
                checks += "check('" + path + "', '" + path + ".ours', 'RGB')\n";
                continue;
            }
            checks += "check('" + path + "', '" + dir.path() + "/expected" + std::to_string(depth) + "', '" +
                      (depth == 4 ? "RGBA" : "RGB") + "')\n";
        }
    }
    ASSERT_NE(checks.find("ours4.bmp"), std::string::npos);
    const std::string script = dir.path() + "/check.py";
    std::ofstream(script) << "import sys\nfrom PIL import Image\nbad = []\n"
                             "def check(path, expected, mode):\n"
                             "    if Image.open(path).convert(mode).tobytes() != open(expected, 'rb').read():\n"
                             "        bad.append(path)\n"
                          << checks << "print(' '.join(bad))\nsys.exit(1 if bad else 0)\n";
    EXPECT_TRUE(io_test::run(python + " '" + script + "'")) << "run " << script;
}

}  // namespace
