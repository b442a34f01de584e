// WebP, TIFF and GIF: files of other writers (make_webp_tiff_gif_files.py) load with the pixels
// they hold; lossy WebP at every quality loads at its size with its alpha exact, and reduced
// through libwebp's scaler as dwebp scales; TIFF pages, the orientation tag handed over, ICC, Exif
// and XMP carried through WebP and TIFF and read by Pillow; GIF files built with giflib (screen
// larger than the image, transparent index, interlaced); GIF saving refused naming PNG; and the
// refusals of damaged files, with libtiff silent on standard error.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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
using test_support::bytes_of;

// Records a failure but does not stop the test, so after a failed encode the caller goes on with
// whatever is in the buffer.
Bytes encode(const Fl_RGB_Image* image, FileFormat format, const imaging::SaveOptions& options = {}) {
    Bytes out;
    IoStatus status;
    EXPECT_TRUE(imaging::encode_image(image, format, &out, options, &status)) << status.message;
    return out;
}

// Returns null after recording the failure with its message, so callers assert on the result
// before they read its size or pixels. The metadata pointer may be left out by callers that do not
// look at it.
imaging::ImagePtr load(const Bytes& file, const imaging::LoadOptions& options = {},
                       imaging::ImageMetadata* metadata = nullptr) {
    IoStatus status;
    imaging::ImagePtr image(imaging::load_image_from_memory(file.data(), file.size(), &status, options, metadata));
    EXPECT_TRUE(image) << status.message;
    return image;
}

// Checks that the configured interpreter can be executed before starting it, then that it can
// import PIL. Tests call this after their own checks and return early when it is false, so a
// machine without Pillow still runs the rest.
bool have_pillow() {
    return access(IMAGING_PYTHON, X_OK) == 0 && io_test::run(std::string(IMAGING_PYTHON) + " -c 'import PIL'");
}

TEST(IoWebpTiffGif, OtherWritersFilesLoadWithTheirPixels) {
    io_test::check_foreign_files("make_webp_tiff_gif_files.py", 30);
}

TEST(IoWebpTiffGif, SignaturesAndExtensions) {
    // Sizes are given by hand because the signatures contain zero bytes, where strlen would stop.
    // The last two rows are near misses: a RIFF container holding WAVE instead of WEBP, and
    // GIF88a, which lies between the two real GIF versions.
    const struct {
        const char* bytes;
        std::size_t size;
        FileFormat format;
    } signatures[] = {{"RIFF\x10\0\0\0WEBPVP8L", 16, FileFormat::Webp}, {"II*\0\x08\0\0\0", 8, FileFormat::Tiff},
                      {"MM\0*\0\0\0\x08", 8, FileFormat::Tiff},         {"II+\0\x08\0\0\0", 8, FileFormat::Tiff},
                      {"GIF87a\1\0\1\0", 10, FileFormat::Gif},          {"GIF89a\1\0\1\0", 10, FileFormat::Gif},
                      {"RIFF\x10\0\0\0WAVE", 12, FileFormat::Unknown},  {"GIF88a", 6, FileFormat::Unknown}};
    // The failure text prints each signature only up to its first zero byte, so both RIFF rows
    // show the same start and differ in the format printed beside it.
    for (const auto& s : signatures)
        EXPECT_EQ(imaging::detect_format(s.bytes, s.size), s.format) << s.bytes;
    // The mixed-case and upper-case names require the extension lookup to ignore case.
    const struct {
        const char* path;
        FileFormat format;
    } names[] = {{"a.webp", FileFormat::Webp}, {"a.WebP", FileFormat::Webp}, {"a.tif", FileFormat::Tiff},
                 {"a.TIFF", FileFormat::Tiff}, {"a.gif", FileFormat::Gif}};
    for (const auto& n : names) EXPECT_EQ(imaging::format_from_extension(n.path), n.format) << n.path;
    EXPECT_STREQ(imaging::format_name(FileFormat::Webp), "WebP");
    EXPECT_STREQ(imaging::format_name(FileFormat::Tiff), "TIFF");
    EXPECT_STREQ(imaging::format_name(FileFormat::Gif), "GIF");
}

// ---- WebP --------------------------------------------------------------------------------------

TEST(IoWebpTiffGif, LossyWebpLoadsAtItsSizeWithItsAlphaAndFollowsTheQuality) {
    // The rounds are linked through the previous error and size, so the qualities must run
    // upwards. 1e9 and 0 are bounds that the first round beats whatever the encoder does.
    test_support::Image image(io_test::photo_like(97, 61, 4, 11));
    double previous_error = 1e9;
    std::size_t previous_size = 0;
    for (int quality : {10, 50, 90, 100}) {
        imaging::SaveOptions options;
        options.webp_quality = quality;
        const Bytes file = encode(image.get(), FileFormat::Webp, options);
        ASSERT_EQ(imaging::detect_format(file.data(), file.size()), FileFormat::Webp);
        imaging::ImagePtr back = load(file);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->w(), 97);
        ASSERT_EQ(back->h(), 61);
        ASSERT_EQ(back->d(), 4);
        const Bytes got = bytes_of(back.get()), want = bytes_of(image.get());
        double error = 0;
        // Walks whole pixels of four bytes; the size and depth assertions above keep the indexes
        // into both buffers aligned. Colour differences are converted to int first, as the
        // subtraction may go below zero.
        for (std::size_t i = 0; i < got.size(); i += 4) {
            EXPECT_EQ(got[i + 3], want[i + 3]) << "alpha is kept exactly, quality " << quality;
            for (int c = 0; c < 3; ++c) error += std::abs(int(got[i + c]) - int(want[i + c]));
        }
        // Divides by the 97 x 61 x 3 = 17751 colour samples, leaving alpha out, so the error is a
        // mean in levels of 0..255.
        error /= 97.0 * 61 * 3;
        EXPECT_LT(error, previous_error) << "quality " << quality;
        EXPECT_GT(file.size(), previous_size) << "quality " << quality;
        previous_error = error;
        previous_size = file.size();
    }
    // The value left over is that of quality 100, the last in the list. The loop alone only proves
    // that the error falls; this also bounds where it ends.
    EXPECT_LT(previous_error, 3.0);
}

TEST(IoWebpTiffGif, LosslessWebpKeepsTheColourOfTransparentPixels) {
    Bytes pixels;
    // Forty pixels fill the 8 x 5 image. Alpha is 200 at every index divisible by three and 0 at
    // the others, yet each pixel has its own colour, so pixel 2 is 12, 253, 77, 0 and has to come
    // back as such.
    for (int i = 0; i < 40; ++i) pixels.insert(pixels.end(), {std::uint8_t(i * 6), std::uint8_t(255 - i), 77, std::uint8_t(i % 3 ? 0 : 200)});
    test_support::Image image(test_support::make_image(8, 5, 4, pixels));
    imaging::SaveOptions options;
    options.webp_lossless = true;
    imaging::ImagePtr back = load(encode(image.get(), FileFormat::Webp, options));
    ASSERT_TRUE(back);
    EXPECT_EQ(bytes_of(back.get()), pixels);
}

// An RGBA image whose alpha is 255 everywhere, which libwebp would store without alpha, still
// loads at depth 4, lossless (same bytes) or lossy, with metadata or without, and dwebp and Pillow
// read the files.
TEST(IoWebpTiffGif, OpaqueRgbaWebpLoadsBackAtDepthFour) {
    test_support::Image image(io_test::photo_like(23, 9, 4, 3));
    std::uint8_t* px = test_support::pixels(image.get());
    // Makes every pixel opaque while the image keeps its four channels, the case in which depth
    // can be lost because alpha carries no information.
    for (int i = 0; i < 23 * 9; ++i) px[4 * i + 3] = 255;
    imaging::ImageMetadata metadata;
    metadata.icc.assign(100, 3);
    io_test::TempDir dir;
    std::string checks;
    int n = 0;
    for (bool lossless : {false, true}) {
        for (bool with_metadata : {false, true}) {
            imaging::SaveOptions options;
            options.webp_lossless = lossless;
            // The pointer refers to the metadata object declared outside the loops, which
            // therefore outlives the encode call; null means that no metadata is written.
            options.metadata = with_metadata ? &metadata : nullptr;
            const Bytes file = encode(image.get(), FileFormat::Webp, options);
            imaging::ImagePtr back = load(file);
            ASSERT_TRUE(back);
            ASSERT_EQ(back->d(), 4) << lossless << with_metadata;
            // Exact bytes can be asked of the lossless rounds only; for lossy ones the depth
            // assertion above is the check.
            if (lossless) EXPECT_EQ(bytes_of(back.get()), bytes_of(image.get()));
            const std::string path = dir.path() + "/" + std::to_string(n++) + ".webp";
            io_test::write_file(path, file);
            if (io_test::have_program("dwebp")) EXPECT_TRUE(io_test::run("dwebp -quiet '" + path + "' -o '" + path + ".png'"));
            // Collects one Python call for each file, so Pillow is started once for all four after
            // the loops.
            checks += "check('" + path + "')\n";
        }
    }
    if (!have_pillow()) return;
    const std::string script = dir.path() + "/check.py";
    // The temporary stream closes the script at the end of the statement, before it is run.
    // im.load() forces the pixels to be decoded, since Image.open reads little more than the
    // header.
    std::ofstream(script) << "import sys\nfrom PIL import Image\n"
                             "def check(path):\n"
                             "    im = Image.open(path)\n"
                             "    im.load()\n"
                             "    if im.mode != 'RGBA' or im.size != (23, 9): sys.exit(path + ' ' + im.mode)\n"
                          << checks;
    EXPECT_TRUE(io_test::run(std::string(IMAGING_PYTHON) + " '" + script + "'")) << "run " << script;
}

TEST(IoWebpTiffGif, WebpQualityOutsideItsRangeIsABadArgument) {
    test_support::Image image(io_test::photo_like(8, 8, 3, 1));
    // Values just outside both ends, and a negative one. The code, the message and the untouched
    // output are all checked, so a quality silently moved into range would fail here.
    for (int quality : {0, 101, -5}) {
        imaging::SaveOptions options;
        options.webp_quality = quality;
        Bytes out;
        IoStatus status;
        EXPECT_FALSE(imaging::encode_image(image.get(), FileFormat::Webp, &out, options, &status));
        EXPECT_EQ(status.code, IoError::BadArgument);
        EXPECT_NE(status.message.find("outside 1..100"), std::string::npos) << status.message;
        EXPECT_TRUE(out.empty());
    }
}

// Reduced decodes: each side divided by the reduction and rounded up, the pixels those of dwebp's
// own scaled decode (libwebp's scaler) of the same file.
TEST(IoWebpTiffGif, ReducedWebpDecodeMatchesDwebpScaling) {
    // Neither side divides evenly by 2, 4 or 8, so rounding up and rounding down give different
    // sizes: at reduction 2 the result is 102 x 51, not 101 x 50.
    test_support::Image image(io_test::photo_like(203, 101, 3, 4));
    const Bytes file = encode(image.get(), FileFormat::Webp);
    const bool dwebp = io_test::have_program("dwebp");
    io_test::TempDir dir;
    io_test::write_file(dir.path() + "/in.webp", file);
    for (int shrink : {1, 2, 4, 8}) {
        imaging::LoadOptions options;
        options.shrink = shrink;
        imaging::ImagePtr small = load(file, options);
        ASSERT_TRUE(small);
        const int w = (203 + shrink - 1) / shrink, h = (101 + shrink - 1) / shrink;
        ASSERT_EQ(small->w(), w) << shrink;
        ASSERT_EQ(small->h(), h) << shrink;
        // Without dwebp the loop still checks the size at each reduction.
        if (!dwebp) continue;
        const std::string out = dir.path() + "/out.ppm";
        // At reduction 1 no scale option is passed, so our full decode is compared with dwebp's
        // plain one.
        const std::string scale = shrink == 1 ? std::string() : " -scale " + std::to_string(w) + " " + std::to_string(h);
        ASSERT_TRUE(io_test::run("dwebp -quiet '" + dir.path() + "/in.webp'" + scale + " -ppm -o '" + out + "'"));
        const Bytes ppm = io_test::read_file(out);
        // Takes the pixels from the end of the PPM, which avoids parsing its text header. The
        // assertion on the size guards the iterator arithmetic ppm.end() - n when the file is too
        // short.
        const std::size_t n = std::size_t(w) * h * 3;
        ASSERT_GE(ppm.size(), n);
        EXPECT_EQ(bytes_of(small.get()), Bytes(ppm.end() - n, ppm.end())) << "shrink " << shrink;
    }
    // A box: the largest reduction keeping both sides at or above it (203 / 4 -> 51, 101 / 4 -> 26).
    imaging::LoadOptions box;
    // 51 x 26 at reduction 4 is the last size that covers the box; the next reduction, 8, gives 26
    // x 13.
    box.at_least_width = 50;
    box.at_least_height = 25;
    imaging::ImagePtr boxed = load(file, box);
    ASSERT_TRUE(boxed);
    EXPECT_EQ(boxed->w(), 51);
    EXPECT_EQ(boxed->h(), 26);
}

// Metadata: what the caller gives is written into WebP's ICCP / EXIF / XMP chunks and TIFF's ICC
// and XMP tags, loads back the same, and Pillow reads the same bytes.
TEST(IoWebpTiffGif, MetadataIsWrittenAndReadBack) {
    imaging::ImageMetadata metadata;
    for (int i = 0; i < 300; ++i) metadata.icc.push_back(std::uint8_t(i * 7));
    metadata.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    metadata.xmp.assign(xmp.begin(), xmp.end());
    test_support::Image image(io_test::photo_like(19, 11, 3, 8));
    io_test::TempDir dir;
    std::string checks;
    for (FileFormat format : {FileFormat::Webp, FileFormat::Tiff}) {
        imaging::SaveOptions options;
        options.metadata = &metadata;
        // Has an effect on the WebP round; with it both formats keep the pixels exactly and can
        // share one comparison.
        options.webp_lossless = true;
        const Bytes file = encode(image.get(), format, options);
        // A fresh object for each format, so a value read from the WebP file cannot hide a missing
        // one in the TIFF.
        imaging::ImageMetadata back;
        imaging::ImagePtr loaded = load(file, {}, &back);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(bytes_of(loaded.get()), bytes_of(image.get()));
        EXPECT_EQ(back.icc, metadata.icc) << imaging::format_name(format);
        EXPECT_EQ(back.xmp, metadata.xmp) << imaging::format_name(format);
        if (format == FileFormat::Webp) EXPECT_EQ(back.exif, metadata.exif);
        const std::string path = dir.path() + "/meta." + (format == FileFormat::Webp ? "webp" : "tif");
        io_test::write_file(path, file);
        checks += "check('" + path + "')\n";
    }
    if (!have_pillow()) return;
    // Hands the script the original bytes in files of their own. Reading them in binary avoids
    // writing 300 arbitrary bytes as a Python literal.
    io_test::write_file(dir.path() + "/icc", metadata.icc);
    io_test::write_file(dir.path() + "/exif", metadata.exif);
    const std::string script = dir.path() + "/check.py";
    std::ofstream(script) << "import sys\nfrom PIL import Image\nicc = open('" << dir.path()
                          << "/icc', 'rb').read()\nexif = open('" << dir.path() << "/exif', 'rb').read()\n"
                          << "def check(path):\n"
                             "    im = Image.open(path)\n"
                             "    if im.info.get('icc_profile') != icc: sys.exit(path + ': icc')\n"
                             "    if path.endswith('webp') and im.info.get('exif') != exif: sys.exit(path + ': exif')\n"
                          << checks;
    EXPECT_TRUE(io_test::run(std::string(IMAGING_PYTHON) + " '" + script + "'")) << "run " << script;
}

// Metadata written by libwebp's webpmux into a file of another writer loads.
TEST(IoWebpTiffGif, WebpmuxChunksLoadAsMetadata) {
    if (!io_test::have_program("webpmux")) GTEST_SKIP() << "webpmux is not installed";
    test_support::Image image(io_test::photo_like(9, 7, 3, 2));
    io_test::TempDir dir;
    // The starting file is encoded without metadata, so what the load returns further down can
    // only have been put there by webpmux.
    io_test::write_file(dir.path() + "/in.webp", encode(image.get(), FileFormat::Webp));
    const Bytes icc(200, 0x5A);
    const Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    io_test::write_file(dir.path() + "/p.icc", icc);
    io_test::write_file(dir.path() + "/e.exif", exif);
    // Two runs, because each adds one kind of chunk: a.webp has the profile, and b.webp is a.webp
    // with the Exif block added. Loading b.webp therefore checks both.
    ASSERT_TRUE(io_test::run("cd '" + dir.path() + "' && (webpmux -set icc p.icc in.webp -o a.webp && "
                             "webpmux -set exif e.exif a.webp -o b.webp)"));
    imaging::ImageMetadata metadata;
    imaging::ImagePtr loaded = load(io_test::read_file(dir.path() + "/b.webp"), {}, &metadata);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(metadata.icc, icc);
    EXPECT_EQ(metadata.exif, exif);
}

// ---- TIFF --------------------------------------------------------------------------------------

// A TIFF written by libtiff itself to a file of the test's own: 8-bit samples, one strip, the
// fields `fields` sets.
Bytes libtiff_file(const io_test::TempDir& dir, std::uint32_t w, std::uint32_t h, std::uint16_t samples,
                   std::uint16_t photometric, const Bytes& pixels, const std::function<void(TIFF*)>& fields = {}) {
    // The name is fixed, so each call replaces the file of the call before. This works because the
    // bytes are read into memory before returning, and several variants can share one folder.
    const std::string path = dir.path() + "/made.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_TRUE(tif);
    // EXPECT does not leave the function, so this return keeps a null handle away from the calls
    // below.
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    // Runs after the defaults, so a callback can replace them, such as 1 or 16 bits per sample,
    // and before the first strip is written, after which libtiff no longer accepts changes to the
    // layout fields.
    if (fields) fields(tif);
    // The whole image is strip 0, as rows per strip equals the height. The cast is needed because
    // libtiff takes a non-const pointer. The pixels must already be packed as the fields describe,
    // since no conversion is made here.
    TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(pixels.data()), tmsize_t(pixels.size()));
    // Closing writes the directory, so the file is complete only from here on and must not be read
    // earlier.
    TIFFClose(tif);
    return io_test::read_file(path);
}

// Rewrites a tag of a little-endian TIFF's first directory as one LONG value.
void set_tiff_tag(Bytes& file, std::uint16_t tag, std::uint32_t value) {
    // Reads are little-endian, which matches what libtiff writes by default on a little-endian
    // host; the header's byte order mark is not looked at.
    auto u16 = [&](std::size_t at) { return unsigned(file[at]) | unsigned(file[at + 1]) << 8; };
    // Bytes 4 to 7 of the header hold the offset of the first directory.
    const std::size_t ifd = file[4] | file[5] << 8 | file[6] << 16 | std::size_t(file[7]) << 24;
    for (unsigned i = 0; i < u16(ifd); ++i) {
        // A directory is a two-byte entry count followed by entries of 12 bytes: tag, type, count
        // and value. Entry 2, for instance, begins 26 bytes after the start of the directory.
        const std::size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) != tag) continue;
        file[entry + 2] = 4, file[entry + 3] = 0;  // LONG, count 1
        // Writes the count 1 as the bytes 1, 0, 0, 0. Setting type and count along with the value
        // lets an entry that was stored as SHORT take a number above 65535, such as 100000.
        for (int b = 0; b < 4; ++b) file[entry + 4 + b] = b == 0;
        for (int b = 0; b < 4; ++b) file[entry + 8 + b] = std::uint8_t(value >> (8 * b));
        return;
    }
    // Reached when the tag is absent; an entry is only rewritten, never added, so the file stays
    // as it was and the test is marked failed.
    ADD_FAILURE() << "no tag " << tag;
}

TEST(IoWebpTiffGif, TiffOrientationTagIsHandedOverAndItsProfileRead) {
    io_test::TempDir dir;
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const Bytes icc(64, 9);
    // 0: no tag (no orientation handed over, no profile).
    for (std::uint16_t orientation : {0, 1, 3, 6, 8}) {
        const Bytes file = libtiff_file(dir, 3, 2, 3, PHOTOMETRIC_RGB, pixels, [&](TIFF* tif) {
            // Leaves both tags out, so the round with 0 covers a file that says nothing about
            // orientation or profile.
            if (orientation == 0) return;
            TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(icc.size()), icc.data());
        });
        imaging::LoadOptions options;
        // The decoder is called directly because it reports the orientation through this context.
        // The context holds a pointer to the options, which must stay alive during the call.
        imaging::io_detail::DecodeContext context;
        context.options = &options;
        imaging::io_detail::Outcome out;
        imaging::ImagePtr image(imaging::io_detail::decode_tiff(file.data(), file.size(), context, out));
        ASSERT_TRUE(image) << out.message;
        EXPECT_EQ(context.orientation, orientation);
        EXPECT_EQ(context.metadata.icc, orientation ? icc : Bytes());
        // Even for 6 and 8, which stand for quarter turns, the pixels are expected unturned:
        // applying the orientation is left to the decoder's caller, and turning them here as well
        // would do it twice.
        EXPECT_EQ(bytes_of(image.get()), pixels) << "stored order";
    }
}

// Variants built with libtiff itself, expected from plain formulas: min-is-white grey (8 and 1
// bits), associated alpha divided out (rounded; colour 0 where alpha is 0) for 8-bit RGBA and
// 16-bit grey + alpha, an unspecified extra sample dropped.
TEST(IoWebpTiffGif, LibtiffVariantsLoadAsTheirFormulasSay) {
    io_test::TempDir dir;
    const std::uint32_t w = 7, h = 3;
    // Samples of every variant (16-bit ones as host-order pairs, as libtiff takes them).
    Bytes grey, bits, rgba, ga16, rgbx;
    Bytes grey_expected, bits_expected, rgba_expected, ga16_expected, rgbx_expected;
    for (std::uint32_t i = 0; i < w * h; ++i) {
        // Wraps at 256, so i = 7 gives 264 - 256 = 8, and its min-is-white result is 247 in all
        // three channels.
        const std::uint8_t g = std::uint8_t(i * 37 + 5);
        grey.push_back(g);
        grey_expected.insert(grey_expected.end(), 3, std::uint8_t(255 - g));
        // Alpha runs from 0 to 240 in steps of 12. Pixel 0 is the fully transparent case, for
        // which the colour cannot be divided back.
        const std::uint8_t r = std::uint8_t(i * 11), gg = std::uint8_t(200 - i * 3), b = std::uint8_t(i * 29), a = std::uint8_t(i * 12);
        // Stores colour multiplied by alpha and rounded down, as associated alpha requires. For i
        // = 10, red 110 with alpha 120 is stored as 13200 / 255 = 51.
        rgba.insert(rgba.end(), {std::uint8_t(r * a / 255), std::uint8_t(gg * a / 255), std::uint8_t(b * a / 255), a});
        for (std::uint8_t c : {r, gg, b}) {
            // The expectation starts from the stored product, not from the original colour,
            // because the rounding above loses detail: 51 comes back as (51 * 255 + 60) / 120 =
            // 108, not 110. Adding a / 2 rounds to nearest, and alpha 0 is tested before the
            // division.
            const unsigned p = c * a / 255;
            rgba_expected.push_back(a ? std::uint8_t(std::min(255u, (p * 255 + a / 2) / a)) : 0);
        }
        rgba_expected.push_back(a);
        // Alpha starts at 1000, so the division further down never meets zero. The unsigned
        // factors matter: the largest product, 42000 * 61000, exceeds a signed 32-bit int but fits
        // an unsigned one.
        const std::uint16_t alpha16 = std::uint16_t(i * 3000 + 1000), v16 = std::uint16_t((i * 2100u) * alpha16 / 65535u);
        for (std::uint16_t v : {v16, alpha16}) {
            // Copies the value in the host's byte order, as libtiff expects 16-bit samples from
            // its caller and deals with the order in the file itself.
            std::uint8_t two[2];
            std::memcpy(two, &v, 2);
            ga16.insert(ga16.end(), two, two + 2);
        }
        // Divides alpha out at 16 bits and reduces to 8 bits afterwards. For i = 1, alpha 4000 and
        // stored grey 128 give 2097, which becomes 8, and the alpha becomes 16. Reducing to 8 bits
        // first could round differently.
        const unsigned straight = std::min(65535u, (v16 * 65535u + alpha16 / 2u) / alpha16);
        const std::uint8_t g8 = std::uint8_t((straight * 255 + 32767) / 65535);
        ga16_expected.insert(ga16_expected.end(), {g8, g8, g8, std::uint8_t((alpha16 * 255u + 32767u) / 65535u)});
        // The fourth sample, 99, is neither opaque nor transparent, so using it as alpha would
        // show; the expected pixels leave it out.
        rgbx.insert(rgbx.end(), {r, gg, b, 99});
        rgbx_expected.insert(rgbx_expected.end(), {r, gg, b});
    }
    // 1-bit min-is-white: rows of 7 pixels in one byte each, set bits black.
    const std::uint8_t pattern[3] = {0xA6, 0x5E, 0x01};
    for (std::uint32_t y = 0; y < h; ++y) {
        bits.push_back(pattern[y]);
        for (std::uint32_t x = 0; x < w; ++x)
            bits_expected.insert(bits_expected.end(), 3, (pattern[y] >> (7 - x)) & 1 ? 0 : 255);
    }
    // Named variables, because the extra-samples field takes a pointer to its list of values; the
    // lambdas use them while libtiff_file runs.
    const std::uint16_t associated = EXTRASAMPLE_ASSOCALPHA, unspecified = EXTRASAMPLE_UNSPECIFIED;
    const struct {
        const char* what;
        Bytes file;
        int depth;
        // A reference to the vectors above, which are complete before the table is built and
        // outlive it.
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
        // Grey variants without alpha are expected as three equal channels and the one with alpha
        // as four. The depth is asserted before the bytes are compared.
        ASSERT_EQ(image->d(), c.depth);
        EXPECT_EQ(bytes_of(image.get()), c.expected);
    }
}

// One Deflate strip of 36 MB (above the band the decoder reads at once): read a row at a time,
// with the same pixels.
TEST(IoWebpTiffGif, TiffWithOneHugeStripLoads) {
    io_test::TempDir dir;
    const std::uint32_t w = 4000, h = 3000;
    Bytes pixels(std::size_t(w) * h * 3);
    // i * 7 alone repeats every 256 bytes; the shifted term changes the pattern every 512 bytes,
    // so a row placed wrongly is likely to show.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t((i * 7) ^ (i >> 9));
    const Bytes file = libtiff_file(dir, w, h, 3, PHOTOMETRIC_RGB, pixels, [](TIFF* tif) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // Asks for the fastest compression. It must follow the compression field, because libtiff
        // knows this setting only once the Deflate codec has been chosen.
        TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
    });
    imaging::ImagePtr image = load(file);
    ASSERT_TRUE(image);
    EXPECT_TRUE(bytes_of(image.get()) == pixels);
}

TEST(IoWebpTiffGif, TiffPagesLoadByTheOption) {
    if (!io_test::have_program("tiffcp")) GTEST_SKIP() << "tiffcp is not installed";
    io_test::TempDir dir;
    // The two pages differ in width, height and depth, so loading the wrong one cannot pass for
    // the right one.
    test_support::Image first(io_test::photo_like(21, 13, 3, 1));
    test_support::Image second(io_test::photo_like(8, 30, 4, 2));
    io_test::write_file(dir.path() + "/a.tif", encode(first.get(), FileFormat::Tiff));
    io_test::write_file(dir.path() + "/b.tif", encode(second.get(), FileFormat::Tiff));
    ASSERT_TRUE(io_test::run("cd '" + dir.path() + "' && tiffcp a.tif b.tif pages.tif"));
    const Bytes file = io_test::read_file(dir.path() + "/pages.tif");
    // Default options load the first page.
    imaging::ImagePtr page0 = load(file);
    ASSERT_TRUE(page0);
    EXPECT_EQ(bytes_of(page0.get()), bytes_of(first.get()));
    imaging::LoadOptions options;
    options.page = 1;
    imaging::ImagePtr page1 = load(file, options);
    ASSERT_TRUE(page1);
    EXPECT_EQ(page1->d(), 4);
    EXPECT_EQ(bytes_of(page1.get()), bytes_of(second.get()));
    // Pages count from zero, so 2 is one past the last of two. The answer is a bad argument, as
    // the file itself is intact, and the message gives the number of pages.
    options.page = 2;
    IoStatus status;
    EXPECT_FALSE(imaging::ImagePtr(imaging::load_image_from_memory(file.data(), file.size(), &status, options)));
    EXPECT_EQ(status.code, IoError::BadArgument);
    EXPECT_NE(status.message.find("no page 2 (the file has 2 pages)"), std::string::npos) << status.message;
}

TEST(IoWebpTiffGif, TiffSavesEveryCompressionReadableByTiffinfoAndPillow) {
    test_support::Image image(io_test::photo_like(45, 17, 4, 6));
    io_test::TempDir dir;
    // Written once as raw RGBA; the script compares Pillow's pixels of each compression with it.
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
        // The format is taken from the .tif ending, so this also covers saving and loading by
        // path, besides the in-memory helpers used in other tests.
        ASSERT_TRUE(imaging::save_image(image.get(), path.c_str(), FileFormat::ByExtension, options));
        imaging::ImagePtr back(imaging::load_image(path.c_str()));
        ASSERT_TRUE(back);
        EXPECT_EQ(bytes_of(back.get()), bytes_of(image.get()));
        // The compression is checked by name as well, since a save that ignored the option would
        // still load with the right pixels. The pipe's exit status is that of grep, so a missing
        // line fails the run.
        if (io_test::have_program("tiffinfo"))
            EXPECT_TRUE(io_test::run("tiffinfo '" + path + "' | grep -q 'Compression Scheme: " + kind.name + "'"))
                << kind.name;
        checks += "check('" + path + "')\n";
    }
    if (!have_pillow()) return;
    const std::string script = dir.path() + "/check.py";
    std::ofstream(script) << "import sys\nfrom PIL import Image\nexpected = open('" << dir.path()
                          << "/expected', 'rb').read()\n"
                             "def check(path):\n"
                             "    if Image.open(path).convert('RGBA').tobytes() != expected: sys.exit(path)\n"
                          << checks;
    EXPECT_TRUE(io_test::run(std::string(IMAGING_PYTHON) + " '" + script + "'")) << "run " << script;
}

TEST(IoWebpTiffGif, GreyImagesSaveAsGreyTiffUnlessRgbIsKept) {
    Bytes pixels;
    // Every pixel has three equal channels, which is what allows the image to be saved as grey.
    for (int i = 0; i < 12; ++i) pixels.insert(pixels.end(), {std::uint8_t(i * 20), std::uint8_t(i * 20), std::uint8_t(i * 20)});
    test_support::Image image(test_support::make_image(4, 3, 3, pixels));
    for (bool keep : {false, true}) {
        // Both rounds must load back as the same RGB bytes, so the option changes the stored file
        // alone. That difference is seen through tiffinfo: one sample per pixel by default and
        // three with keep_rgb.
        imaging::SaveOptions options;
        options.keep_rgb = keep;
        const Bytes file = encode(image.get(), FileFormat::Tiff, options);
        imaging::ImagePtr back = load(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(bytes_of(back.get()), pixels);
        io_test::TempDir dir;
        io_test::write_file(dir.path() + "/g.tif", file);
        if (io_test::have_program("tiffinfo"))
            EXPECT_TRUE(io_test::run("tiffinfo '" + dir.path() + "/g.tif' | grep -q 'Samples/Pixel: " +
                                     std::string(keep ? "3" : "1") + "'"));
    }
}

// ---- GIF ---------------------------------------------------------------------------------------

TEST(IoWebpTiffGif, GifImageOnItsScreenWithTransparencyInterlacedOrNot) {
    const std::vector<GifColorType> colours = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
    // The 6 x 9 image sits at (2, 3) and leaves a margin of the 11 x 13 screen on all four sides.
    // Nine rows are enough for each of the four interlace passes to hold at least one row.
    const int sw = 11, sh = 13, left = 2, top = 3, fw = 6, fh = 9;
    Bytes indices;
    // Neighbouring rows are shifted by two colours, so rows left in interlaced order put even rows
    // where odd ones belong and fail the comparison.
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) indices.push_back(std::uint8_t((x + 2 * y) % 4));
    for (bool interlaced : {false, true}) {
        // -1 stands for no transparent index, in which case the result has depth 3; index 2 gives
        // depth 4.
        for (int transparent : {-1, 2}) {
            SCOPED_TRACE(std::string(interlaced ? "interlaced" : "plain") + (transparent >= 0 ? " transparent" : ""));
            const Bytes file = io_test::giflib_file(sw, sh, left, top, fw, fh, indices, transparent, interlaced, 3, colours);
            ASSERT_EQ(imaging::detect_format(file.data(), file.size()), FileFormat::Gif);
            imaging::ImagePtr image = load(file);
            ASSERT_TRUE(image);
            const int d = transparent >= 0 ? 4 : 3;
            ASSERT_EQ(image->w(), sw);
            ASSERT_EQ(image->h(), sh);
            ASSERT_EQ(image->d(), d);
            // Expected: the screen transparent (or the background colour 3), the image's colours
            // inside it, its transparent index with alpha 0.
            Bytes expected;
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x) {
                    const bool inside = x >= left && x < left + fw && y >= top && y < top + fh;
                    // -1 marks the margin. Screen position (4, 5) is image position (2, 2), entry
                    // 2 * 6 + 2 = 14, whose index is (2 + 4) % 4 = 2, the transparent one.
                    const int index = inside ? indices[std::size_t(y - top) * fw + (x - left)] : -1;
                    // With transparency the margin is zero in all four channels; without it the
                    // lookup below falls back to the background colour.
                    if (index < 0 && d == 4) {
                        expected.insert(expected.end(), {0, 0, 0, 0});
                        continue;
                    }
                    const GifColorType& c = colours[index < 0 ? 3 : index];
                    expected.insert(expected.end(), {c.Red, c.Green, c.Blue});
                    // A transparent pixel inside the image keeps its palette colour and loses only
                    // its alpha, so index 2 is expected as 0, 200, 0, 0, unlike the margin.
                    if (d == 4) expected.push_back(index == transparent ? 0 : 255);
                }
            EXPECT_EQ(bytes_of(image.get()), expected);
        }
    }
}

TEST(IoWebpTiffGif, SavingGifIsRefusedNamingPng) {
    test_support::Image image(io_test::photo_like(5, 5, 3, 1));
    io_test::TempDir dir;
    const std::string path = dir.path() + "/out.gif";
    IoStatus status;
    EXPECT_FALSE(imaging::save_image(image.get(), path.c_str(), FileFormat::ByExtension, {}, &status));
    EXPECT_EQ(status.code, IoError::Unsupported);
    EXPECT_NE(status.message.find("PNG"), std::string::npos) << status.message;
    // The refusal must come without leaving an empty or partial file behind.
    EXPECT_EQ(dir.entries(), 0u);
    Bytes out;
    // The same refusal when the format is named outright and the output is a buffer.
    EXPECT_FALSE(imaging::encode_image(image.get(), FileFormat::Gif, &out, {}, &status));
    EXPECT_EQ(status.code, IoError::Unsupported);
    EXPECT_TRUE(out.empty());
}

// ---- refusals ----------------------------------------------------------------------------------

struct Refusal {
    // Label that appears in the trace of a failing case.
    const char* what;
    Bytes file;
    IoError code;
    // Text that must occur somewhere in the message, so a case can name the exact complaint or,
    // where the place of detection may vary, just the format prefix.
    const char* part;
};

// Loads each file from a path in a folder of its own: refused with its code and message part,
// and the folder holds only the input afterwards.
void expect_refusals(const std::vector<Refusal>& cases) {
    // Uses non-fatal checks throughout, so one wrong case does not hide those after it and the
    // caller always gets control back. The TIFF test depends on that to restore standard error.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        io_test::TempDir dir;
        const std::string path = dir.path() + "/input";
        io_test::write_file(path, c.file);
        IoStatus status;
        imaging::ImagePtr image(imaging::load_image(path.c_str(), &status));
        EXPECT_FALSE(image);
        EXPECT_EQ(status.code, c.code) << imaging::io_error_name(status.code) << ": " << status.message;
        EXPECT_NE(status.message.find(c.part), std::string::npos) << status.message << " (wanted: " << c.part << ")";
        // One entry is the input itself; anything more would be a file left over from the failed
        // load.
        EXPECT_EQ(dir.entries(), 1u);
    }
}

// Keeps the first bytes of the file; size must not exceed the file's length, as the iterator is
// not checked.
Bytes cut(const Bytes& file, std::size_t size) { return Bytes(file.begin(), file.begin() + size); }

// Writes each value as its lowest bytes, least significant first: le({10}, 4) gives 0A 00 00 00
// and le({3}, 2) gives 03 00. At most four bytes can be asked for, since shifting a 32-bit value
// by 32 or more is undefined.
Bytes le(std::initializer_list<std::uint32_t> values, int bytes) {
    Bytes out;
    for (std::uint32_t v : values)
        for (int b = 0; b < bytes; ++b) out.push_back(std::uint8_t(v >> (8 * b)));
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Leaves out the terminating zero, so the result can be joined into a file as a bare chunk name.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

TEST(IoWebpTiffGif, DamagedWebpIsRefusedWithItsCode) {
    test_support::Image image(io_test::photo_like(64, 48, 4, 3));
    imaging::SaveOptions lossless;
    lossless.webp_lossless = true;
    const Bytes lossy = encode(image.get(), FileFormat::Webp), exact = encode(image.get(), FileFormat::Webp, lossless);
    Bytes damaged = lossy;
    // The first 40 bytes are left alone, so the signature is still recognised and the damage has
    // to be found while decoding.
    for (std::size_t i = 40; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;
    Bytes damaged_lossless = exact;
    // Overwrites bytes 30 to 59 without a length check, so the lossless file must be at least 60
    // bytes long.
    for (std::size_t i = 30; i < 60; ++i) damaged_lossless[i] = 0xFF;
    // An animation whose canvas (VP8X) is 40000 x 40000.
    const Bytes vp8x = cat({text("VP8X"), le({10}, 4), Bytes{0x12, 0, 0, 0, 0x3F, 0x9C, 0, 0x3F, 0x9C, 0}});
    const Bytes anim = cat({text("ANIM"), le({6}, 4), Bytes(6, 0)});
    // The size field is 4 + 18 + 14 = 36, the true length of what follows, so the container is
    // consistent and the file is refused for its canvas. No frame is needed, as the size has to be
    // rejected first.
    const Bytes bomb = cat({text("RIFF"), le({std::uint32_t(4 + vp8x.size() + anim.size())}, 4), text("WEBP"), vp8x, anim});
    expect_refusals({
        {"cut in the header", cut(lossy, 16), IoError::Truncated, "WebP: data ends"},
        {"cut in half", cut(lossy, lossy.size() / 2), IoError::Truncated, "WebP: data ends early"},
        {"lossless cut", cut(exact, exact.size() - 5), IoError::Truncated, "WebP: data ends early"},
        {"signature only", cut(lossy, 10), IoError::Truncated, "WebP: data ends inside the signature"},
        {"damaged lossy data", damaged, IoError::Corrupt, "WebP:"},
        {"damaged lossless data", damaged_lossless, IoError::Corrupt, "WebP:"},
        {"canvas of 40000 x 40000", bomb, IoError::TooLarge, "WebP: image of 40000 x 40000 exceeds"},
    });
    // Under a budget smaller than the image.
    imaging::LoadOptions small;
    // 64 x 48 is 3072 pixels, above the limit given here, so the undamaged file is refused.
    small.pixel_budget = 1000;
    IoStatus status;
    EXPECT_FALSE(imaging::ImagePtr(imaging::load_image_from_memory(exact.data(), exact.size(), &status, small)));
    EXPECT_EQ(status.code, IoError::TooLarge);
}

TEST(IoWebpTiffGif, DamagedTiffIsRefusedWithItsCodeAndNothingOnStandardError) {
    io_test::TempDir dir;
    Bytes pixels(24 * 10 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 13);
    const Bytes plain = libtiff_file(dir, 24, 10, 3, PHOTOMETRIC_RGB, pixels);
    const Bytes lzw = libtiff_file(dir, 24, 10, 3, PHOTOMETRIC_RGB, pixels,
                                   [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW); });
    // libtiff writes the directory after the strips: the strip sits at offset 8.
    Bytes outside = plain;
    // The offset lies far beyond a file that holds 720 bytes of pixels, and is still positive as a
    // signed 32-bit number.
    set_tiff_tag(outside, TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u);
    Bytes huge = plain;
    // Only the declared size grows; the data stays small. 100000 x 100000 is 10^10 pixels, more
    // than 32 bits can count, so the limit has to be applied to a wider product.
    set_tiff_tag(huge, TIFFTAG_IMAGEWIDTH, 100000);
    set_tiff_tag(huge, TIFFTAG_IMAGELENGTH, 100000);
    Bytes bad_lzw = lzw;
    // Overwrites the start of the compressed strip; the second condition keeps the loop inside a
    // strip that compressed to very little.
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
        // Runs to the end of the file, so it includes the values that did not fit into the
        // directory entries and were written after them.
        const Bytes directory(plain.begin() + ifd, plain.end());
        moved.insert(moved.end(), directory.begin(), directory.end());
        // The strip used to begin at byte 8 and now follows the directory block, so it moves up by
        // the length of that block.
        const std::size_t shift = directory.size();
        // Offsets of out-of-line values in the directory moved by (8 - ifd); the strip moves by shift.
        moved.insert(moved.end(), plain.begin() + 8, plain.begin() + ifd);
        // Points the header at the directory's new place, directly after the eight header bytes.
        moved[4] = 8, moved[5] = moved[6] = moved[7] = 0;
        auto u16 = [&](std::size_t at) { return unsigned(moved[at]) | unsigned(moved[at + 1]) << 8; };
        auto u32 = [&](std::size_t at) {
            return std::uint32_t(moved[at]) | std::uint32_t(moved[at + 1]) << 8 | std::uint32_t(moved[at + 2]) << 16 |
                   std::uint32_t(moved[at + 3]) << 24;
        };
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int b = 0; b < 4; ++b) moved[at + b] = std::uint8_t(v >> (8 * b));
        };
        // Bytes per value for each TIFF field type, indexed by the type number: type 3, SHORT,
        // takes 2 and type 4, LONG, takes 4. Index 0 is no type and only fills the place.
        const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        // The directory is at 8 and its entry count takes two bytes, so entries begin at 10.
        for (unsigned i = 0; i < u16(8); ++i) {
            const std::size_t entry = 10 + 12 * i;
            const unsigned type = u16(entry + 2);
            // A value of more than 4 bytes does not fit its entry, which then holds an offset
            // instead. Three bits-per-sample SHORTs are 6 bytes, so that entry has to be adjusted.
            const std::uint64_t bytes = std::uint64_t(u32(entry + 4)) * (type < 13 ? sizes[type] : 1);
            // Tested first because with one strip the entry fits in 4 bytes and yet its value is a
            // file position. The other offsets move with the directory: if it stood at 728, a
            // value at 900 is now at 900 - 728 + 8 = 180.
            if (u16(entry) == TIFFTAG_STRIPOFFSETS) put32(entry + 8, u32(entry + 8) + std::uint32_t(shift));
            else if (bytes > 4) put32(entry + 8, u32(entry + 8) - std::uint32_t(ifd) + 8);
        }
        // The strip of 720 bytes is now last, so dropping 100 bytes cuts inside it and leaves the
        // directory whole.
        strip_cut = cut(moved, moved.size() - 100);
        // The rebuilt file itself loads with the pixels.
        imaging::ImagePtr whole = load(moved);
        ASSERT_TRUE(whole);
        EXPECT_EQ(bytes_of(whole.get()), pixels);
    }
    // A header pointing at byte 8 and a directory announcing three entries. These need 36 bytes
    // and 60 follow, so the entries are all present and it is their content that is wrong.
    const Bytes random_tail = cat({Bytes{'I', 'I', 42, 0}, le({8}, 4), le({3}, 2), Bytes(60, 0xEE)});
    // Standard error goes to a file while the damaged files load.
    const std::string errors = dir.path() + "/stderr";
    std::fflush(stderr);
    // Keeps a copy of the real standard error. The redirection is made on the descriptor, so it
    // also catches what the C library prints, not just C++ streams.
    const int saved = dup(2);
    FILE* sink = std::fopen(errors.c_str(), "w");
    // Must stand before dup2: if it ends the test, standard error has not been redirected yet.
    ASSERT_TRUE(sink);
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
    // Flushed while descriptor 2 still leads to the file; after the switch back, text still in the
    // buffer would go to the terminal and escape the check.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(sink);
    // Read only after the file has been closed. Even a harmless warning fails the test, because
    // the loader reports errors through its status alone.
    EXPECT_TRUE(io_test::read_file(errors).empty()) << "libtiff printed: "
                                                   << std::string(io_test::read_file(errors).begin(), io_test::read_file(errors).end());
}

TEST(IoWebpTiffGif, DamagedGifIsRefusedWithItsCode) {
    const std::vector<GifColorType> colours = {{0, 0, 0}, {255, 255, 255}};
    Bytes indices(30 * 20);
    // Mixes runs of equal and changing indices, so the image data is not one uniform run.
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = std::uint8_t((i * 7 / 3) % 2);
    const Bytes file = io_test::giflib_file(30, 20, 0, 0, 30, 20, indices, -1, false, 0, colours);
    // The screen descriptor's size is bytes 6..9: a 65535 x 65535 screen.
    Bytes bomb = file;
    // Width and height are two bytes each, so FF FF makes both 65535. The image data behind them
    // stays the same, and the size has to be refused from the header.
    bomb[6] = bomb[7] = bomb[8] = bomb[9] = 0xFF;
    // The signature takes 6 bytes, the screen descriptor 7 and the table of two colours 6, so the
    // cut falls just before the first block.
    Bytes no_image = cut(file, 13 + 6);  // header, screen, global table
    // The trailer ends the file properly, so it counts as corrupt for lacking an image and not as
    // truncated.
    no_image.push_back(0x3B);            // trailer
    expect_refusals({
        {"cut in the image data", cut(file, file.size() - 8), IoError::Truncated, "GIF: data ends early"},
        {"cut in the screen", cut(file, 9), IoError::Truncated, "GIF: data ends early"},
        {"signature only", text("GIF8"), IoError::Truncated, "GIF: data ends inside the signature"},
        {"65535 x 65535 screen", bomb, IoError::TooLarge, "GIF: image of 65535 x 65535 exceeds"},
        {"no image", no_image, IoError::Corrupt, "GIF: the file holds no image"},
    });
}

}  // namespace
