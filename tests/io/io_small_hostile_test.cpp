// Small files that declare much: a load reads the header first and no more than the declared
// image can use (a 3 GB sparse file behind a small PNG, endless data from a pipe or /dev/zero),
// the image data of a PNG and the run-length data of a BMP must be able to hold the pixels they
// declare, a PNG's surplus ancillary chunks are dropped rather than the image, and a PNM comment
// may follow a number directly.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/detail.h"
#include "imaging/io.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using imaging::FileFormat;
using imaging::IoError;
using imaging::IoStatus;
using io_test::Bytes;

void put_be32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}
void put_le(Bytes& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void add_chunk(Bytes& png, const char* type, const Bytes& body) {
    put_be32(png, static_cast<std::uint32_t>(body.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    put_be32(png, static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

Bytes zlib_of(const Bytes& raw, int level) {
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
    out.resize(length);
    return out;
}

// An 8-bit RGB PNG of w x h whose image data is `idat` (whole when iend), with `texts` tEXt
// chunks before it.
Bytes png_file(std::uint32_t w, std::uint32_t h, const Bytes& idat, bool iend, std::size_t texts = 0) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    add_chunk(png, "IHDR", ihdr);
    Bytes text_chunk;
    add_chunk(text_chunk, "tEXt", Bytes{'k', 0, 'v'});
    for (std::size_t i = 0; i < texts; ++i) png.insert(png.end(), text_chunk.begin(), text_chunk.end());
    add_chunk(png, "IDAT", idat);
    if (iend) add_chunk(png, "IEND", Bytes());
    return png;
}

// Rows of zeros (filter byte 0 each) of a w x h RGB image.
Bytes zero_rows(std::uint32_t w, std::uint32_t h) { return Bytes(std::size_t(h) * (1 + std::size_t(w) * 3), 0); }

IoStatus load_status(const Bytes& file, imaging::ImagePtr* image = nullptr) {
    IoStatus status;
    imaging::ImagePtr loaded(imaging::load_image_from_memory(file.data(), file.size(), &status));
    if (image) *image = std::move(loaded);
    return status;
}

// Deflate expands a byte into at most 1032: an honest all-zero image at zlib's best passes, a
// 16384 x 16384 image with a few hundred bytes of image data is refused before its pixels exist
// (corrupt when the file is whole, truncated when it is cut).
TEST(PlausibleData, PngImageDataMustBeAbleToHoldThePixels) {
    const std::uint32_t w = 16384, h = 1024;  // 48 MiB of rows: compressed at zlib's best, about 1/1028
    imaging::ImagePtr image;
    const IoStatus honest = load_status(png_file(w, h, zlib_of(zero_rows(w, h), 9), true), &image);
    ASSERT_TRUE(image) << honest.message;
    EXPECT_EQ(image->w(), int(w));
    EXPECT_EQ(imaging::detail::pixels_of(image.get())[std::size_t(w) * h * 3 - 1], 0);

    const Bytes small = zlib_of(zero_rows(64, 64), 9);
    const IoStatus whole = load_status(png_file(16384, 16384, small, true));
    EXPECT_EQ(whole.code, IoError::Corrupt) << whole.message;
    EXPECT_NE(whole.message.find("cannot hold a 16384 x 16384 image"), std::string::npos) << whole.message;
    const IoStatus cut = load_status(png_file(16384, 16384, small, false));
    EXPECT_EQ(cut.code, IoError::Truncated) << cut.message;
    EXPECT_NE(cut.message.find("cannot hold"), std::string::npos) << cut.message;
}

// An 8-bit run-length BMP of w x h whose pixel data is `rle`.
Bytes rle_bmp(std::int32_t w, std::int32_t h, const Bytes& rle) {
    Bytes bmp{'B', 'M'};
    const std::uint32_t offset = 14 + 40 + 256 * 4;
    put_le(bmp, offset + static_cast<std::uint32_t>(rle.size()), 4);
    put_le(bmp, 0, 4);
    put_le(bmp, offset, 4);
    put_le(bmp, 40, 4);
    put_le(bmp, static_cast<std::uint32_t>(w), 4);
    put_le(bmp, static_cast<std::uint32_t>(h), 4);
    put_le(bmp, 1, 2);
    put_le(bmp, 8, 2);
    put_le(bmp, 1, 4);  // BI_RLE8
    put_le(bmp, static_cast<std::uint32_t>(rle.size()), 4);
    put_le(bmp, 2835, 4);
    put_le(bmp, 2835, 4);
    put_le(bmp, 256, 4);
    put_le(bmp, 0, 4);
    for (int i = 0; i < 256; ++i) put_le(bmp, static_cast<std::uint32_t>(i * 0x010101), 4);
    bmp.insert(bmp.end(), rle.begin(), rle.end());
    return bmp;
}

// A run-length BMP declaring 16384 x 16384 in about a kilobyte (one run, then the end of the
// bitmap) is refused; a small image drawn the same way still loads.
TEST(PlausibleData, RunLengthBmpMustBeAbleToHoldThePixels) {
    const Bytes end_at_once{10, 7, 0, 1};  // 10 pixels of colour 7, end of bitmap
    const Bytes huge = rle_bmp(16384, 16384, end_at_once);
    EXPECT_LT(huge.size(), 1200u);
    const IoStatus refused = load_status(huge);
    EXPECT_EQ(refused.code, IoError::Corrupt) << refused.message;
    EXPECT_NE(refused.message.find("implausibly few"), std::string::npos) << refused.message;

    imaging::ImagePtr image;
    const IoStatus small = load_status(rle_bmp(64, 64, end_at_once), &image);
    ASSERT_TRUE(image) << small.message;
    EXPECT_EQ(image->w(), 64);
}

// A million small text chunks (over the decoder's count of ancillary chunks) are dropped and the
// image loads with its pixels; the image is the same as without them.
TEST(AncillaryChunks, AMillionTextChunksAreDroppedNotTheImage) {
    const Bytes idat = zlib_of(zero_rows(5, 3), 6);
    for (std::size_t texts : {std::size_t(0), std::size_t(1001), std::size_t(1000000)}) {
        imaging::ImagePtr image;
        const IoStatus status = load_status(png_file(5, 3, idat, true, texts), &image);
        ASSERT_TRUE(image) << texts << " text chunks: " << status.message;
        EXPECT_EQ(image->w(), 5);
        EXPECT_EQ(image->h(), 3);
    }
}

// A comment may follow a number of a PNM header at once ("255#comment"): the line end after it is
// the one whitespace byte before the samples, as netpbm reads it.
TEST(PnmHeader, CommentRightAfterANumber) {
    const std::string header = "P6\n2#width\n1 255#comment\n";
    Bytes file(header.begin(), header.end());
    file.insert(file.end(), {10, 20, 30, 40, 50, 60});
    imaging::ImagePtr image;
    const IoStatus status = load_status(file, &image);
    ASSERT_TRUE(image) << status.message;
    ASSERT_EQ(image->w(), 2);
    const std::uint8_t* px = imaging::detail::pixels_of(image.get());
    EXPECT_EQ(Bytes(px, px + 6), (Bytes{10, 20, 30, 40, 50, 60}));
}

// Bytes this process has read through read() so far (/proc/self/io), or -1.
long long bytes_read_so_far() {
    std::FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return -1;
    long long value = -1;
    char line[128];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "rchar: %lld", &value) == 1) break;
    std::fclose(f);
    return value;
}

// A 3 GB sparse file behind a small PNG loads reading only what the 8 x 8 image can use (its
// samples' worst case and room for metadata: well under a tenth of the file).
TEST(ReadCap, SparseTailIsNotRead) {
    io_test::TempDir dir;
    const std::string path = dir.path() + "/sparse.png";
    test_support::Image small(io_test::photo_like(8, 8, 3, 4));
    ASSERT_TRUE(imaging::save_image(small.get(), path.c_str()));
    ASSERT_EQ(truncate(path.c_str(), off_t(3) << 30), 0);
    const long long before = bytes_read_so_far();
    if (before < 0) GTEST_SKIP() << "no /proc/self/io";
    IoStatus status;
    imaging::ImagePtr image(imaging::load_image(path.c_str(), &status));
    const long long read_bytes = bytes_read_so_far() - before;
    ASSERT_TRUE(image) << status.message;
    EXPECT_EQ(image->w(), 8);
    EXPECT_LT(read_bytes, 300LL << 20);
}

// Endless input: /dev/zero is refused as no known format, and a FIFO fed a PNG header then zeros
// without end (a writer that stops only when the reader closes) ends with a refusal too (the
// zeros are no chunk), as does a JPEG frame header over the budget, and a JPEG start with no frame
// header after it.
TEST(ReadCap, EndlessInputsEndWithARefusal) {
    IoStatus status;
    EXPECT_FALSE(imaging::ImagePtr(imaging::load_image("/dev/zero", &status)));
    EXPECT_EQ(status.code, IoError::UnknownFormat) << status.message;

    signal(SIGPIPE, SIG_IGN);
    io_test::TempDir dir;
    const std::string fifo = dir.path() + "/endless";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes png_head = png_file(100, 100, Bytes(), false);
    png_head.resize(33 + 8);
    const Bytes jpeg_head{0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0xEA, 0x60, 0xEA, 0x60, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    struct Case {
        Bytes head;
        IoError code;
    };
    const Bytes jpeg_start{0xFF, 0xD8, 0xFF};  // then no frame header ever: read up to the header limit
    for (const Case& c : {Case{png_head, IoError::Corrupt}, Case{jpeg_head, IoError::TooLarge},
                          Case{jpeg_start, IoError::Truncated}}) {
        std::thread writer([&] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            bool ok = write(fd, c.head.data(), c.head.size()) == ssize_t(c.head.size());
            const Bytes zeros(1 << 16, 0);
            while (ok) ok = write(fd, zeros.data(), zeros.size()) > 0;
            close(fd);
        });
        imaging::ImagePtr image(imaging::load_image(fifo.c_str(), &status));
        EXPECT_FALSE(image);
        EXPECT_EQ(status.code, c.code) << status.message;
        writer.join();
    }
}

}  // namespace
