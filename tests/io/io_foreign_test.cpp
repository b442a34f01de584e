// Files written by other writers (ImageMagick's convert and Pillow, made at test time by
// make_foreign_files.py) load with exactly the pixels they hold: PNG of every colour type,
// 1- to 16-bit, interlaced, palette with tRNS; BMP of 1, 8, 24 and 32 bits; PNM P4/P5/P6/P7 and
// 16-bit; JPEG baseline, 4:4:4, progressive and grey, decoded to the same bytes as Pillow's
// libjpeg decode; CMYK JPEG refused.
#include <gtest/gtest.h>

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

TEST(IoForeignFiles, LoadWithTheWrittenPixels) {
    const std::string python = IMAGING_PYTHON;
    if (access(python.c_str(), X_OK) != 0) GTEST_SKIP() << python << " is not installed";
    io_test::TempDir dir;
    const std::string script = std::string(IMAGING_TEST_SOURCE_DIR) + "/io/make_foreign_files.py";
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
        IoStatus status;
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
        const io_test::Bytes expected = io_test::read_file(dir.path() + "/" + expected_name);
        const io_test::Bytes got = test_support::bytes_of(image.get());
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
    EXPECT_GE(files, 20);
}

}  // namespace
