// TIFF: variants built with libtiff itself against plain formulas, one huge strip, the
// orientation tag and ICC profile handed over, pages by the option, every save compression read by
// tiffinfo and Pillow, grey saves; the refusals of damaged files, with libtiff silent on standard
// error.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imaging/io.h"
#include "imaging/io/io_detail.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using imaging::FileFormat;
using imaging::IoError;
using imaging::IoStatus;
using io_test::Bytes;
using io_test::cat;
using io_test::cut;
using io_test::encode;
using io_test::expect_refusals;
using io_test::have_pillow;
using io_test::le;
using io_test::load;
using io_test::text;
using test_support::bytes_of;

// A TIFF written by libtiff itself to a file of the test's own: 8-bit samples, one strip, the
// fields `fields` sets.
Bytes libtiff_file(const io_test::TempDir& dir, std::uint32_t w, std::uint32_t h, std::uint16_t samples,
                   std::uint16_t photometric, const Bytes& pixels, const std::function<void(TIFF*)>& fields = {}) {
    // Each call overwrites the same made.tif, so callers keep the returned bytes and not the path.
    const std::string path = dir.path() + "/made.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_TRUE(tif);
    // EXPECT_TRUE records the failure but does not stop the function, so the null handle has to be
    // turned away here.
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // As many rows per strip as the image has rows puts all pixels into strip 0, which the single
    // write below and the tests that damage the strip depend on.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    // The callback runs after the defaults, so it can replace them, such as 8 bits by 1 or 16, and
    // before the first pixel data, since the layout and compression must be settled by then.
    if (fields) fields(tif);
    TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(pixels.data()), tmsize_t(pixels.size()));
    // Closing writes the directory and flushes the file, so it must come before the bytes are read
    // back.
    TIFFClose(tif);
    return io_test::read_file(path);
}

// Rewrites a tag of a little-endian TIFF's first directory as one LONG value.
void set_tiff_tag(Bytes& file, std::uint16_t tag, std::uint32_t value) {
    auto u16 = [&](std::size_t at) { return unsigned(file[at]) | unsigned(file[at + 1]) << 8; };
    // Bytes 4 to 7 of the header hold the offset of the first directory, lowest byte first.
    const std::size_t ifd = file[4] | file[5] << 8 | file[6] << 16 | std::size_t(file[7]) << 24;
    for (unsigned i = 0; i < u16(ifd); ++i) {
        // A directory is a two-byte entry count followed by entries of 12 bytes: tag, type, count
        // and value. With the directory at 728, entry 1 starts at 728 + 2 + 12 = 742.
        const std::size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) != tag) continue;
        // The type is rewritten along with the value because the tag may have been stored as a
        // SHORT, which could not hold a value such as 100000.
        file[entry + 2] = 4, file[entry + 3] = 0;  // LONG, count 1
        for (int b = 0; b < 4; ++b) file[entry + 4 + b] = b == 0;
        // A single LONG fits in the entry's own value field, so nothing else in the file moves.
        // 100000 is stored as A0 86 01 00.
        for (int b = 0; b < 4; ++b) file[entry + 8 + b] = std::uint8_t(value >> (8 * b));
        return;
    }
    // A missing tag fails the test; otherwise the caller would go on with an undamaged file and
    // blame the decoder.
    ADD_FAILURE() << "no tag " << tag;
}

// Calls decode_tiff directly, because orientation and profile come back in the DecodeContext. The
// pixels are expected in stored order for each orientation, so turning the image is left to the
// caller of the decoder.
TEST(IoTiff, OrientationTagIsHandedOverAndItsProfileRead) {
    io_test::TempDir dir;
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const Bytes icc(64, 9);
    // 0: no tag (no orientation handed over, no profile).
    for (std::uint16_t orientation : {0, 1, 3, 6, 8}) {
        const Bytes file = libtiff_file(dir, 3, 2, 3, PHOTOMETRIC_RGB, pixels, [&](TIFF* tif) {
            // Returning here leaves out both tags, so the zero case covers the missing orientation
            // and the missing profile together.
            if (orientation == 0) return;
            TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(icc.size()), icc.data());
        });
        imaging::LoadOptions options;
        imaging::io_detail::DecodeContext context;
        // The context keeps only a pointer, so options has to outlive the decode.
        context.options = &options;
        imaging::io_detail::Outcome out;
        imaging::ImagePtr image(imaging::io_detail::decode_tiff(file.data(), file.size(), context, out));
        ASSERT_TRUE(image) << out.message;
        EXPECT_EQ(context.orientation, orientation);
        EXPECT_EQ(context.metadata.icc, orientation ? icc : Bytes());
        EXPECT_EQ(bytes_of(image.get()), pixels) << "stored order";
    }
}

// Variants built with libtiff itself, expected from plain formulas: min-is-white grey (8 and 1
// bits), associated alpha divided out (rounded; colour 0 where alpha is 0) for 8-bit RGBA and
// 16-bit grey + alpha, an unspecified extra sample dropped.
TEST(IoTiff, LibtiffVariantsLoadAsTheirFormulasSay) {
    // The loop builds samples and expected bytes side by side for 21 pixels; the table then writes
    // one file per variant and the last loop loads and compares them.
    io_test::TempDir dir;
    const std::uint32_t w = 7, h = 3;
    // Samples of every variant (16-bit ones as host-order pairs, as libtiff takes them).
    Bytes grey, bits, rgba, ga16, rgbx;
    Bytes grey_expected, bits_expected, rgba_expected, ga16_expected, rgbx_expected;
    for (std::uint32_t i = 0; i < w * h; ++i) {
        const std::uint8_t g = std::uint8_t(i * 37 + 5);
        // The cast wraps on purpose to spread the values: i = 7 gives 264, stored as 8, and
        // min-is-white turns it into 247.
        grey.push_back(g);
        grey_expected.insert(grey_expected.end(), 3, std::uint8_t(255 - g));
        const std::uint8_t r = std::uint8_t(i * 11), gg = std::uint8_t(200 - i * 3), b = std::uint8_t(i * 29), a = std::uint8_t(i * 12);
        // Associated alpha means the stored colours are already multiplied by alpha. Pixel 0 has
        // alpha 0, which exercises the case with nothing to divide by.
        rgba.insert(rgba.end(), {std::uint8_t(r * a / 255), std::uint8_t(gg * a / 255), std::uint8_t(b * a / 255), a});
        for (std::uint8_t c : {r, gg, b}) {
            // The expectation starts from the stored, truncated product and not from the original
            // colour, since that is all a decoder sees. For i = 10, red 110 with alpha 120 is
            // stored as 51 and comes back as (51 * 255 + 60) / 120 = 108.
            const unsigned p = c * a / 255;
            rgba_expected.push_back(a ? std::uint8_t(std::min(255u, (p * 255 + a / 2) / a)) : 0);
        }
        rgba_expected.push_back(a);
        // Alpha runs from 1000 to 61000, so it is never zero and the division below needs no
        // guard. The largest product, 42000 * 61000, still fits in 32 unsigned bits.
        const std::uint16_t alpha16 = std::uint16_t(i * 3000 + 1000), v16 = std::uint16_t((i * 2100u) * alpha16 / 65535u);
        for (std::uint16_t v : {v16, alpha16}) {
            std::uint8_t two[2];
            std::memcpy(two, &v, 2);
            ga16.insert(ga16.end(), two, two + 2);
        }
        // Alpha is divided out at 16 bits and only then reduced to 8, and both steps round. For i
        // = 1, alpha 4000 and stored grey 128 give 2097, which becomes 8, while the alpha becomes
        // 16.
        const unsigned straight = std::min(65535u, (v16 * 65535u + alpha16 / 2u) / alpha16);
        const std::uint8_t g8 = std::uint8_t((straight * 255 + 32767) / 65535);
        ga16_expected.insert(ga16_expected.end(), {g8, g8, g8, std::uint8_t((alpha16 * 255u + 32767u) / 65535u)});
        // 99 is a marker for the extra sample: it must not turn up in the result, neither as alpha
        // nor shifted into a colour.
        rgbx.insert(rgbx.end(), {r, gg, b, 99});
        rgbx_expected.insert(rgbx_expected.end(), {r, gg, b});
    }
    // 1-bit min-is-white: rows of 7 pixels in one byte each, set bits black.
    const std::uint8_t pattern[3] = {0xA6, 0x5E, 0x01};
    // The leftmost pixel is the highest bit. 0xA6 reads as 1010011 plus one padding bit: black,
    // white, black, white, white, black, black. In 0x01 only the padding bit is set, so that row
    // is all white.
    for (std::uint32_t y = 0; y < h; ++y) {
        bits.push_back(pattern[y]);
        for (std::uint32_t x = 0; x < w; ++x)
            bits_expected.insert(bits_expected.end(), 3, (pattern[y] >> (7 - x)) & 1 ? 0 : 255);
    }
    // libtiff takes the extra sample types as a count and a pointer, so these need to be variables
    // with an address.
    const std::uint16_t associated = EXTRASAMPLE_ASSOCALPHA, unspecified = EXTRASAMPLE_UNSPECIFIED;
    // The files are held by value because each libtiff_file call reuses one path; expected only
    // refers to the vectors above, which outlive the table.
    const struct {
        const char* what;
        Bytes file;
        int depth;
        const Bytes& expected;
    } cases[] = {
        {"min-is-white", libtiff_file(dir, w, h, 1, PHOTOMETRIC_MINISWHITE, grey), 3, grey_expected},
        {"1-bit min-is-white", libtiff_file(dir, w, h, 1, PHOTOMETRIC_MINISWHITE, bits,
                                            [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1); }),
         3, bits_expected},
        {"associated RGBA", libtiff_file(dir, w, h, 4, PHOTOMETRIC_RGB, rgba,
                                         [&](TIFF* tif) { TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &associated); }),
         4, rgba_expected},
        {"associated 16-bit grey + alpha",
         libtiff_file(dir, w, h, 2, PHOTOMETRIC_MINISBLACK, ga16,
                      [&](TIFF* tif) {
                          // Replaces the 8 bits set by libtiff_file; the buffer handed over then
                          // counts two bytes per sample.
                          TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
                          TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &associated);
                      }),
         4, ga16_expected},
        {"unspecified extra sample", libtiff_file(dir, w, h, 4, PHOTOMETRIC_RGB, rgbx,
                                                  [&](TIFF* tif) { TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &unspecified); }),
         3, rgbx_expected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        imaging::ImagePtr image = load(c.file);
        ASSERT_TRUE(image);
        // The depth tells whether the extra sample was taken as alpha (4) or dropped (3), and a
        // mismatch here explains more than differing bytes would.
        ASSERT_EQ(image->d(), c.depth);
        EXPECT_EQ(bytes_of(image.get()), c.expected);
    }
}

// One Deflate strip of 36 MB (above the band the decoder reads at once): read a row at a time,
// with the same pixels.
TEST(IoTiff, OneHugeStripLoads) {
    io_test::TempDir dir;
    const std::uint32_t w = 4000, h = 3000;
    Bytes pixels(std::size_t(w) * h * 3);
    // i * 7 alone would repeat every 256 bytes; mixing in i >> 9 changes the pattern every 512
    // bytes, so rows read out of place are likely to show.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t((i * 7) ^ (i >> 9));
    const Bytes file = libtiff_file(dir, w, h, 3, PHOTOMETRIC_RGB, pixels, [](TIFF* tif) {
        // The compression has to be set first: the quality tag belongs to the Deflate codec and is
        // unknown to libtiff until that codec is chosen. Level 1 keeps the writing of 36 MB quick.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
    });
    imaging::ImagePtr image = load(file);
    ASSERT_TRUE(image);
    EXPECT_TRUE(bytes_of(image.get()) == pixels);
}

TEST(IoTiff, PagesLoadByTheOption) {
    if (!io_test::have_program("tiffcp")) GTEST_SKIP() << "tiffcp is not installed";
    io_test::TempDir dir;
    // The pages differ in size and depth, so a loader that mixed one page's header with the
    // other's pixels would fail.
    test_support::Image first(io_test::photo_like(21, 13, 3, 1));
    test_support::Image second(io_test::photo_like(8, 30, 4, 2));
    io_test::write_file(dir.path() + "/a.tif", encode(first.get(), FileFormat::Tiff));
    io_test::write_file(dir.path() + "/b.tif", encode(second.get(), FileFormat::Tiff));
    // The order of the arguments fixes the page numbers: a.tif becomes page 0 and b.tif page 1.
    ASSERT_TRUE(io_test::run("cd '" + dir.path() + "' && tiffcp a.tif b.tif pages.tif"));
    const Bytes file = io_test::read_file(dir.path() + "/pages.tif");
    imaging::ImagePtr page0 = load(file);
    ASSERT_TRUE(page0);
    EXPECT_EQ(bytes_of(page0.get()), bytes_of(first.get()));
    imaging::LoadOptions options;
    options.page = 1;
    imaging::ImagePtr page1 = load(file, options);
    ASSERT_TRUE(page1);
    EXPECT_EQ(page1->d(), 4);
    EXPECT_EQ(bytes_of(page1.get()), bytes_of(second.get()));
    // Pages count from 0, so 2 is the first number past the end of a two-page file.
    options.page = 2;
    IoStatus status;
    // Calls the loader directly, because the load helper reports a null image as a test failure.
    // The expected code is BadArgument: the option is at fault here, not the file.
    EXPECT_FALSE(imaging::ImagePtr(imaging::load_image_from_memory(file.data(), file.size(), &status, options)));
    EXPECT_EQ(status.code, IoError::BadArgument);
    EXPECT_NE(status.message.find("no page 2 (the file has 2 pages)"), std::string::npos) << status.message;
}

TEST(IoTiff, SavesEveryCompressionReadableByTiffinfoAndPillow) {
    test_support::Image image(io_test::photo_like(45, 17, 4, 6));
    io_test::TempDir dir;
    // The raw RGBA bytes go to a file so that the Python script can compare against them without a
    // TIFF reader of ours in between.
    io_test::write_file(dir.path() + "/expected", bytes_of(image.get()));
    const struct {
        imaging::TiffCompression compression;
        const char* name;  // as tiffinfo names it
    } kinds[] = {{imaging::TiffCompression::Deflate, "AdobeDeflate"},
                 {imaging::TiffCompression::Lzw, "LZW"},
                 {imaging::TiffCompression::None, "None"}};
    std::string checks;
    for (const auto& kind : kinds) {
        imaging::SaveOptions options;
        options.tiff_compression = kind.compression;
        const std::string path = dir.path() + "/" + kind.name + ".tif";
        ASSERT_TRUE(imaging::save_image(image.get(), path.c_str(), FileFormat::ByExtension, options));
        imaging::ImagePtr back(imaging::load_image(path.c_str()));
        ASSERT_TRUE(back);
        EXPECT_EQ(bytes_of(back.get()), bytes_of(image.get()));
        if (io_test::have_program("tiffinfo")) {
            // The pipeline's exit status is that of grep, so run is true only when tiffinfo names
            // the expected scheme.
            EXPECT_TRUE(io_test::run("tiffinfo '" + path + "' | grep -q 'Compression Scheme: " + kind.name + "'"))
                << kind.name;
        }
        // One line per file is collected, so that Python starts once for all compressions.
        checks += "check('" + path + "')\n";
    }
    // A plain return rather than a skip: the checks above have already run and should count as
    // passed.
    if (!have_pillow()) return;
    const std::string script = dir.path() + "/check.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is run. A mismatch calls sys.exit with a string, which makes Python exit with
    // status 1.
    std::ofstream(script) << "import sys\nfrom PIL import Image\nexpected = open('" << dir.path()
                          << "/expected', 'rb').read()\n"
                             "def check(path):\n"
                             "    if Image.open(path).convert('RGBA').tobytes() != expected: sys.exit(path)\n"
                          << checks;
    EXPECT_TRUE(io_test::run(std::string(IMAGING_PYTHON) + " '" + script + "'")) << "run " << script;
}

TEST(IoTiff, GreyImagesSaveAsGreyUnlessRgbIsKept) {
    Bytes pixels;
    for (int i = 0; i < 12; ++i) pixels.insert(pixels.end(), {std::uint8_t(i * 20), std::uint8_t(i * 20), std::uint8_t(i * 20)});
    test_support::Image image(test_support::make_image(4, 3, 3, pixels));
    for (bool keep : {false, true}) {
        imaging::SaveOptions options;
        options.keep_rgb = keep;
        const Bytes file = encode(image.get(), FileFormat::Tiff, options);
        imaging::ImagePtr back = load(file);
        ASSERT_TRUE(back);
        // Grey files load as three equal channels, so this comparison holds for both settings and
        // cannot tell them apart. Only the samples per pixel that tiffinfo reports show which form
        // was written.
        EXPECT_EQ(bytes_of(back.get()), pixels);
        io_test::TempDir dir;
        io_test::write_file(dir.path() + "/g.tif", file);
        if (io_test::have_program("tiffinfo")) {
            EXPECT_TRUE(io_test::run("tiffinfo '" + dir.path() + "/g.tif' | grep -q 'Samples/Pixel: " +
                                     std::string(keep ? "3" : "1") + "'"));
        }
    }
}

TEST(IoTiff, DamagedFilesAreRefusedWithTheirCodesAndNothingOnStandardError) {
    io_test::TempDir dir;
    Bytes pixels(24 * 10 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 13);
    // Each damaged file below starts from one of two good ones, so a refusal can be traced to the
    // one thing that was changed.
    const Bytes plain = libtiff_file(dir, 24, 10, 3, PHOTOMETRIC_RGB, pixels);
    const Bytes lzw = libtiff_file(dir, 24, 10, 3, PHOTOMETRIC_RGB, pixels,
                                   [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW); });
    // libtiff writes the directory after the strips: the strip sits at offset 8.
    Bytes outside = plain;
    // The offset lies far past the end of this small file, while the directory itself stays
    // readable.
    set_tiff_tag(outside, TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u);
    Bytes huge = plain;
    // Both sides are raised to 100000, which would need 30 GB at three channels. The expected code
    // is TooLarge, so the size has to be judged before the strip that is much too short for it.
    set_tiff_tag(huge, TIFFTAG_IMAGEWIDTH, 100000);
    set_tiff_tag(huge, TIFFTAG_IMAGELENGTH, 100000);
    Bytes bad_lzw = lzw;
    // The strip then starts with codes of all one bits, 511 at nine bits, which name table entries
    // that do not exist yet. The second condition keeps the loop inside a file shorter than 48
    // bytes.
    for (std::size_t i = 8; i < 8 + 40 && i < bad_lzw.size(); ++i) bad_lzw[i] = 0xFF;
    Bytes photometric = plain;
    set_tiff_tag(photometric, TIFFTAG_PHOTOMETRIC, 32844);  // LogL
    // Data cut inside the strip of a file whose directory comes first (our own writer's order is
    // strips first, so the directory is moved: header, directory, then the strip).
    Bytes strip_cut = plain;
    {
        // Rebuild with the strip after a copy of the directory: point the header at the copy.
        const std::size_t ifd = plain[4] | plain[5] << 8 | plain[6] << 16 | std::size_t(plain[7]) << 24;
        Bytes moved(plain.begin(), plain.begin() + 8);
        // Everything from the directory to the end of the file, so values stored outside their
        // entries travel with it.
        const Bytes directory(plain.begin() + ifd, plain.end());
        moved.insert(moved.end(), directory.begin(), directory.end());
        // The strip ends up behind the header and the directory block, so it starts at 8 + shift
        // where it used to start at 8.
        const std::size_t shift = directory.size();
        // Offsets of out-of-line values in the directory moved by (8 - ifd); the strip moves by shift.
        moved.insert(moved.end(), plain.begin() + 8, plain.begin() + ifd);
        // The header now points to offset 8, where the directory block begins.
        moved[4] = 8, moved[5] = moved[6] = moved[7] = 0;
        auto u16 = [&](std::size_t at) { return unsigned(moved[at]) | unsigned(moved[at + 1]) << 8; };
        auto u32 = [&](std::size_t at) {
            return std::uint32_t(moved[at]) | std::uint32_t(moved[at + 1]) << 8 | std::uint32_t(moved[at + 2]) << 16 |
                   std::uint32_t(moved[at + 3]) << 24;
        };
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int b = 0; b < 4; ++b) moved[at + b] = std::uint8_t(v >> (8 * b));
        };
        // Bytes per value for the TIFF field types 1 to 12, indexed by type number: a SHORT (3)
        // takes 2, a LONG (4) takes 4, a RATIONAL (5) takes 8.
        const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        for (unsigned i = 0; i < u16(8); ++i) {
            const std::size_t entry = 10 + 12 * i;
            const unsigned type = u16(entry + 2);
            // An entry holds its value itself up to four bytes and an offset to it beyond that.
            // Three SHORTs of bits per sample take six bytes, so that entry needs its offset
            // changed.
            const std::uint64_t bytes = std::uint64_t(u32(entry + 4)) * (type < 13 ? sizes[type] : 1);
            // With a single strip the offset sits in the entry itself and moves by shift. Offsets
            // of larger values follow the directory instead: with ifd at 728, 850 becomes 850 -
            // 728 + 8 = 130.
            if (u16(entry) == TIFFTAG_STRIPOFFSETS) put32(entry + 8, u32(entry + 8) + std::uint32_t(shift));
            else if (bytes > 4) put32(entry + 8, u32(entry + 8) - std::uint32_t(ifd) + 8);
        }
        // The strip of 720 bytes is now the end of the file, so dropping 100 bytes leaves the
        // directory whole and 620 bytes of pixel data.
        strip_cut = cut(moved, moved.size() - 100);
        // The rebuilt file itself loads with the pixels.
        imaging::ImagePtr whole = load(moved);
        // If the rebuilt file did not load, the refusal of strip_cut would prove nothing about the
        // cut.
        ASSERT_TRUE(whole);
        EXPECT_EQ(bytes_of(whole.get()), pixels);
    }
    // A valid header whose directory at offset 8 claims three entries. The 60 filler bytes cover
    // the 40 that the entries and the next-directory offset need, so the content is damaged, not
    // the length.
    const Bytes random_tail = cat({Bytes{'I', 'I', 42, 0}, le({8}, 4), le({3}, 2), Bytes(60, 0xEE)});
    // Standard error goes to a file while the damaged files load.
    const std::string errors = dir.path() + "/stderr";
    // Text already buffered must go to the real standard error before the descriptor changes.
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* sink = std::fopen(errors.c_str(), "w");
    // Checked before dup2, so leaving the test here does not leave standard error redirected.
    ASSERT_TRUE(sink);
    // Redirecting descriptor 2 itself also catches output that a library writes without going
    // through this test's code.
    dup2(fileno(sink), 2);
    expect_refusals({
        {"cut before the directory", cut(plain, plain.size() - 30), IoError::Truncated, "TIFF: data ends before the first directory"},
        {"cut inside the strip", strip_cut, IoError::Truncated, "TIFF: data ends inside strip 0"},
        {"strip outside the file", outside, IoError::Corrupt, "TIFF: strip 0 points outside the file"},
        {"100000 x 100000", huge, IoError::TooLarge, "TIFF: image of 100000 x 100000 exceeds"},
        {"damaged LZW data", bad_lzw, IoError::Corrupt, "TIFF: strip 0 cannot be decoded"},
        {"LogL photometric", photometric, IoError::Unsupported, "TIFF: photometric interpretation 32844"},
        {"damaged directory", random_tail, IoError::Corrupt, "TIFF:"},
        {"signature only", text("II*"), IoError::Truncated, "TIFF: data ends inside the signature"},
    });
    // Flushed again before the restore, so that output still in the buffer lands in the file and
    // is noticed by the check below.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(sink);
    EXPECT_TRUE(io_test::read_file(errors).empty()) << "libtiff printed: "
                                                   << std::string(io_test::read_file(errors).begin(), io_test::read_file(errors).end());
}

}  // namespace
