// JPEG through libjpeg: the samplings libjpeg decodes and the reduced decode against libjpeg's own
// djpeg, metadata markers through a save and a load and against Pillow's reading and writing of
// them, grey saved as one component, the chroma subsampling chosen, and hostile files (a few
// bytes declaring a huge image, endless scans, damaged and cut data) refused cheaply.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/io.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using imaging::ChromaSubsampling;
using imaging::FileFormat;
using imaging::IoError;
using imaging::IoStatus;
using io_test::Bytes;

Bytes encode(const Fl_RGB_Image* image, const imaging::SaveOptions& options = {}) {
    Bytes out;
    IoStatus status;
    EXPECT_TRUE(imaging::encode_image(image, FileFormat::Jpeg, &out, options, &status)) << status.message;
    return out;
}

std::string write_ppm(const std::string& path, const Fl_RGB_Image* image) {
    EXPECT_TRUE(imaging::save_image(image, path.c_str(), FileFormat::Pnm));
    return path;
}

// The markers of a JPEG file up to its first scan: (marker byte, payload after the length).
struct Marker {
    int code;
    Bytes payload;
};
std::vector<Marker> markers_of(const Bytes& jpeg) {
    std::vector<Marker> out;
    for (std::size_t pos = 2; pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF;) {
        const int code = jpeg[pos + 1];
        const std::size_t length = (std::size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        if (length < 2 || pos + 2 + length > jpeg.size()) break;
        out.push_back({code, Bytes(jpeg.begin() + std::ptrdiff_t(pos + 4), jpeg.begin() + std::ptrdiff_t(pos + 2 + length))});
        if (code == 0xDA) break;
        pos += 2 + length;
    }
    return out;
}

// The frame's components as "HxV" sampling factors, e.g. {"2x2", "1x1", "1x1"}.
std::vector<std::string> sampling_of(const Bytes& jpeg) {
    for (const Marker& m : markers_of(jpeg))
        if (m.code >= 0xC0 && m.code <= 0xC2) {
            std::vector<std::string> out;
            for (int c = 0; c < m.payload[5]; ++c) {
                const int hv = m.payload[6 + 3 * c + 1];
                out.push_back(std::to_string(hv >> 4) + "x" + std::to_string(hv & 15));
            }
            return out;
        }
    return {};
}

imaging::ImagePtr load(const Bytes& file, IoStatus* status, const imaging::LoadOptions& options = {},
                       imaging::ImageMetadata* metadata = nullptr) {
    return imaging::ImagePtr(imaging::load_image_from_memory(file.data(), file.size(), status, options, metadata));
}

// Expects `got` to be djpeg's decode of `file` (nothing to check without djpeg).
void expect_as_djpeg(const Bytes& file, const Bytes& got) {
    if (!io_test::have_program("djpeg")) return;
    io_test::TempDir dir;
    io_test::write_file(dir.path() + "/file.jpg", file);
    int w = 0, h = 0;
    Bytes expected;
    ASSERT_TRUE(io_test::djpeg_decode(dir.path() + "/file.jpg", "", &w, &h, &expected));
    EXPECT_EQ(got, expected);
}

// Every sampling cjpeg writes (odd ones that some readers refuse among them), grey, progressive
// and arithmetic-coded files, each at full size and reduced by 2, 4 and 8 inside the DCT, on odd
// sizes: the pixels djpeg gives, and libjpeg's scaled size (each side / n rounded up).
TEST(IoJpeg, SamplingsAndReducedDecodesAsDjpeg) {
    if (!io_test::have_program("cjpeg") || !io_test::have_program("djpeg"))
        GTEST_SKIP() << "libjpeg's cjpeg and djpeg are not installed";
    io_test::TempDir dir;
    const char* writes[] = {"-sample 3x1,1x1,1x1", "-sample 1x1,2x2,2x2", "-sample 2x1,1x2,1x1",
                            "-sample 2x1,1x2,1x2", "-sample 2x1,1x1,1x1", "-sample 2x2 -progressive",
                            "-grayscale",          "-sample 1x1 -arithmetic -progressive"};
    for (const auto& size : {std::pair<int, int>{61, 45}, std::pair<int, int>{13, 7}}) {
        test_support::Image source(io_test::photo_like(size.first, size.second, 3, 7));
        const std::string ppm = write_ppm(dir.path() + "/source.ppm", source.get());
        for (const char* write : writes) {
            const std::string jpg = dir.path() + "/file.jpg";
            ASSERT_TRUE(io_test::run(std::string("cjpeg ") + write + " -outfile '" + jpg + "' '" + ppm + "'")) << write;
            const Bytes file = io_test::read_file(jpg);
            for (int n : {1, 2, 4, 8}) {
                SCOPED_TRACE(std::string(write) + " at 1/" + std::to_string(n) + ", " +
                             std::to_string(size.first) + " x " + std::to_string(size.second));
                int w = 0, h = 0;
                Bytes expected;
                ASSERT_TRUE(io_test::djpeg_decode(jpg, "-scale 1/" + std::to_string(n), &w, &h, &expected));
                EXPECT_EQ(w, (size.first + n - 1) / n);
                EXPECT_EQ(h, (size.second + n - 1) / n);
                imaging::LoadOptions options;
                options.shrink = n;
                IoStatus status;
                imaging::ImagePtr image = load(file, &status, options);
                ASSERT_TRUE(image) << status.message;
                ASSERT_EQ(image->w(), w);
                ASSERT_EQ(image->h(), h);
                EXPECT_EQ(test_support::bytes_of(image.get()), expected);
                // The box the reduced size just covers asks for the same reduction.
                imaging::LoadOptions box;
                box.at_least_width = static_cast<std::uint32_t>(w);
                box.at_least_height = static_cast<std::uint32_t>(h);
                imaging::ImagePtr boxed = load(file, &status, box);
                ASSERT_TRUE(boxed) << status.message;
                EXPECT_EQ(test_support::bytes_of(boxed.get()), expected);
            }
        }
    }
}

// A fixed test profile, Exif block and XMP packet: the profile spans three APP2 markers.
imaging::ImageMetadata sample_metadata() {
    imaging::ImageMetadata m;
    m.icc = test_support::random_bytes(150000, 17);
    m.exif = {'M', 'M', 0, 42, 0, 0, 0, 8,  // big-endian TIFF header, IFD0 at 8
              0, 1,                          // one entry: orientation (SHORT, 1 value) = 1
              0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,
              0, 0, 0, 0};                   // no next IFD
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
    m.xmp.assign(xmp.begin(), xmp.end());
    return m;
}

// Metadata written with a save is read back byte for byte, by this layer and by Pillow; the
// profile is split over APP2 markers numbered as the ICC format defines; and what Pillow writes
// is read back the same way.
TEST(IoJpeg, MetadataMarkersRoundTripByteForByte) {
    const imaging::ImageMetadata written = sample_metadata();
    test_support::Image image(io_test::photo_like(40, 30, 3, 2));
    imaging::SaveOptions options;
    options.metadata = &written;
    const Bytes file = encode(image.get(), options);

    int icc_markers = 0;
    for (const Marker& m : markers_of(file))
        if (m.code == 0xE2) {
            ++icc_markers;
            ASSERT_GE(m.payload.size(), 14u);
            EXPECT_EQ(std::string(m.payload.begin(), m.payload.begin() + 12), std::string("ICC_PROFILE\0", 12));
            EXPECT_EQ(m.payload[12], icc_markers);  // sequence number, from 1
            EXPECT_EQ(m.payload[13], 3);            // of 3
        }
    EXPECT_EQ(icc_markers, 3);

    IoStatus status;
    imaging::ImageMetadata read;
    imaging::ImagePtr back = load(file, &status, {}, &read);
    ASSERT_TRUE(back) << status.message;
    EXPECT_EQ(read.icc, written.icc);
    EXPECT_EQ(read.exif, written.exif);
    EXPECT_EQ(read.xmp, written.xmp);

    // Too much to fit its markers: refused, not cut.
    imaging::ImageMetadata big;
    big.exif.assign(65528, 0);
    options.metadata = &big;
    Bytes out;
    EXPECT_FALSE(imaging::encode_image(image.get(), FileFormat::Jpeg, &out, options, &status));
    EXPECT_EQ(status.code, IoError::BadArgument);
    EXPECT_NE(status.message.find("JPEG: Exif of 65528 bytes"), std::string::npos) << status.message;

    const std::string python = IMAGING_PYTHON;
    if (access(python.c_str(), X_OK) != 0 || !io_test::run(python + " -c 'import PIL'"))
        GTEST_SKIP() << "Pillow is not installed";
    io_test::TempDir dir;
    io_test::write_file(dir.path() + "/ours.jpg", file);
    io_test::write_file(dir.path() + "/icc", written.icc);
    io_test::write_file(dir.path() + "/exif", written.exif);
    io_test::write_file(dir.path() + "/xmp", written.xmp);
    const std::string script = dir.path() + "/check.py";
    std::ofstream(script) << "import os, sys\nfrom PIL import Image\n"
                             "d = sys.argv[1]\nicc, exif, xmp = (open(os.path.join(d, n), 'rb').read() for n in ('icc', 'exif', 'xmp'))\n"
                             "im = Image.open(os.path.join(d, 'ours.jpg'))\n"
                             "xmps = [c for m, c in im.applist if m == 'APP1' and c.startswith(b'http://ns.adobe.com/xap/1.0/\\0')]\n"
                             "ok = im.info.get('icc_profile') == icc and im.info.get('exif') == b'Exif\\0\\0' + exif "
                             "and xmps == [b'http://ns.adobe.com/xap/1.0/\\0' + xmp]\n"
                             "Image.new('RGB', (20, 10), (200, 30, 90)).save(os.path.join(d, 'pil.jpg'), icc_profile=icc, "
                             "exif=b'Exif\\0\\0' + exif)\n"
                             "sys.exit(0 if ok else 1)\n";
    ASSERT_TRUE(io_test::run(python + " '" + script + "' '" + dir.path() + "'")) << "Pillow read other metadata";
    imaging::ImageMetadata from_pillow;
    ASSERT_TRUE(imaging::ImagePtr(imaging::load_image((dir.path() + "/pil.jpg").c_str(), &status, {}, &from_pillow)))
        << status.message;
    EXPECT_EQ(from_pillow.icc, written.icc);
    EXPECT_EQ(from_pillow.exif, written.exif);
    EXPECT_TRUE(from_pillow.xmp.empty());
}

// The box a reduced decode must cover is taken upright under the file's Exif orientation (a
// quarter turn swaps it), and as stored when the orientation is not to be applied.
TEST(IoJpeg, ReductionBoxFollowsTheExifOrientation) {
    imaging::ImageMetadata tagged = sample_metadata();
    tagged.exif[19] = 6;  // orientation 6: shown turned a quarter clockwise
    tagged.icc.clear();
    tagged.xmp.clear();
    test_support::Image image(io_test::photo_like(64, 32, 3, 6));
    imaging::SaveOptions save;
    save.metadata = &tagged;
    save.reset_orientation = false;  // the file states orientation 6 (saves write 1 by default)
    const Bytes file = encode(image.get(), save);
    struct Case {
        bool upright;
        int pixels;  // 64 x 32 reduced by 4 (16 x 8) when the box is turned, by 2 (32 x 16) when not
    } cases[] = {{true, 16 * 8}, {false, 32 * 16}};
    for (const Case& c : cases) {
        imaging::LoadOptions options;
        options.apply_orientation = c.upright;
        options.at_least_width = 8;
        options.at_least_height = 16;
        IoStatus status;
        imaging::ImagePtr loaded = load(file, &status, options);
        ASSERT_TRUE(loaded) << status.message;
        EXPECT_EQ(loaded->w() * loaded->h(), c.pixels) << "upright " << c.upright;
    }
}

// An image whose pixels are all grey is written as one component (unless keep_rgb, or an RGB
// colour profile goes with it) and loads back as R = G = B, with djpeg's pixels; one coloured
// pixel keeps three components.
TEST(IoJpeg, GreyImagesSaveAsOneComponent) {
    test_support::Image colour(io_test::photo_like(45, 31, 3, 4));
    Bytes grey_px = test_support::bytes_of(colour.get());
    for (std::size_t i = 0; i < grey_px.size(); i += 3) grey_px[i + 1] = grey_px[i + 2] = grey_px[i];
    test_support::Image grey(test_support::make_image(45, 31, 3, grey_px));
    grey_px[3 * 100 + 2] ^= 1;
    test_support::Image almost(test_support::make_image(45, 31, 3, grey_px));

    const Bytes file = encode(grey.get());
    EXPECT_EQ(sampling_of(file), std::vector<std::string>{"1x1"});
    IoStatus status;
    imaging::ImagePtr back = load(file, &status);
    ASSERT_TRUE(back) << status.message;
    const Bytes px = test_support::bytes_of(back.get());
    for (std::size_t i = 0; i < px.size(); i += 3) ASSERT_TRUE(px[i] == px[i + 1] && px[i] == px[i + 2]) << i;
    expect_as_djpeg(file, px);
    imaging::SaveOptions keep;
    keep.keep_rgb = true;
    EXPECT_EQ(sampling_of(encode(grey.get(), keep)).size(), 3u);
    EXPECT_EQ(sampling_of(encode(almost.get())).size(), 3u);
    imaging::ImageMetadata profile;
    profile.icc.assign(128, 0);
    std::memcpy(&profile.icc[16], "RGB ", 4);
    imaging::SaveOptions with_profile;
    with_profile.metadata = &profile;
    EXPECT_EQ(sampling_of(encode(grey.get(), with_profile)).size(), 3u);
    std::memcpy(&profile.icc[16], "GRAY", 4);
    EXPECT_EQ(sampling_of(encode(grey.get(), with_profile)).size(), 1u);
}

// The chroma subsampling the options ask for, as the file's sampling factors say it.
TEST(IoJpeg, ChromaSubsamplingAsAsked) {
    test_support::Image image(io_test::photo_like(33, 17, 3, 9));
    struct Case {
        ChromaSubsampling subsampling;
        int quality;
        const char* luma;
    } cases[] = {{ChromaSubsampling::Auto, 90, "1x1"}, {ChromaSubsampling::Auto, 100, "1x1"},
                 {ChromaSubsampling::Auto, 89, "2x2"}, {ChromaSubsampling::Auto, 1, "2x2"},
                 {ChromaSubsampling::S444, 50, "1x1"}, {ChromaSubsampling::S422, 95, "2x1"},
                 {ChromaSubsampling::S420, 100, "2x2"}};
    for (const Case& c : cases) {
        imaging::SaveOptions options;
        options.jpeg_subsampling = c.subsampling;
        options.jpeg_quality = c.quality;
        EXPECT_EQ(sampling_of(encode(image.get(), options)), (std::vector<std::string>{c.luma, "1x1", "1x1"}))
            << "quality " << c.quality;
    }
}

// Noise at quality 100 makes a file several times the encoder's first guess of its size: the
// output grows and the file is whole (it decodes as djpeg decodes it).
TEST(IoJpeg, LargeOutputIsWhole) {
    test_support::Image noise(test_support::random_image(320, 240, 3, 12));
    imaging::SaveOptions options;
    options.jpeg_quality = 100;
    const Bytes file = encode(noise.get(), options);
    EXPECT_GT(file.size(), 4u * 65536);
    IoStatus status;
    imaging::ImagePtr back = load(file, &status);
    ASSERT_TRUE(back) << status.message;
    expect_as_djpeg(file, test_support::bytes_of(back.get()));
}

// A small JPEG whose frame header is made to declare 16384 x 16384, cut to 2 KB.
Bytes huge_and_cut(const Bytes& small) {
    Bytes file(small.begin(), small.begin() + std::ptrdiff_t(std::min<std::size_t>(small.size(), 2048)));
    for (std::size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
            file[i + 5] = 0x40, file[i + 6] = 0x00, file[i + 7] = 0x40, file[i + 8] = 0x00;
            break;
        }
    return file;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The code of a load run in a child process whose address space is limited to 256 MB.
IoError code_under_256_mb(const Bytes& file) {
    const pid_t child = fork();
    if (child == 0) {
        rlimit limit{256u << 20, 256u << 20};
        setrlimit(RLIMIT_AS, &limit);
        IoStatus status;
        imaging::ImagePtr image(imaging::load_image_from_memory(file.data(), file.size(), &status));
        _exit(static_cast<int>(status.code));
    }
    int wstatus = 0;
    if (child < 0 || waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus)) return IoError::None;
    return static_cast<IoError>(WEXITSTATUS(wstatus));
}

// 2 KB declaring 16384 x 16384 (baseline and progressive, colour and grey): refused as truncated
// before anything is allocated for the image, so in a process held to 256 MB; while an honest
// arithmetic-coded flat image of less than a bit a block loads.
TEST(IoJpeg, FewBytesDeclaringAHugeImageAreRefusedAsTruncated) {
    test_support::Image noise(test_support::random_image(64, 64, 3, 5));
    Bytes grey_px = test_support::bytes_of(noise.get());
    for (std::size_t i = 0; i < grey_px.size(); i += 3) grey_px[i + 1] = grey_px[i + 2] = grey_px[i];
    test_support::Image grey(test_support::make_image(64, 64, 3, grey_px));
    std::vector<std::pair<std::string, Bytes>> files = {{"baseline", huge_and_cut(encode(noise.get()))},
                                                        {"grey", huge_and_cut(encode(grey.get()))}};
    if (io_test::have_program("cjpeg")) {
        io_test::TempDir dir;
        const std::string ppm = write_ppm(dir.path() + "/n.ppm", noise.get());
        ASSERT_TRUE(io_test::run("cjpeg -progressive -outfile '" + dir.path() + "/p.jpg' '" + ppm + "'"));
        files.push_back({"progressive", huge_and_cut(io_test::read_file(dir.path() + "/p.jpg"))});
    }
    for (const auto& f : files) {
        SCOPED_TRACE(f.first);
        ASSERT_EQ(f.second.size(), 2048u);
        IoStatus status;
        EXPECT_FALSE(load(f.second, &status));
        EXPECT_EQ(status.code, IoError::Truncated) << status.message;
        EXPECT_NE(status.message.find("JPEG: data ends early"), std::string::npos) << status.message;
        EXPECT_NE(status.message.find("16384 x 16384"), std::string::npos) << status.message;
        if (!kSanitized) {
            EXPECT_EQ(code_under_256_mb(f.second), IoError::Truncated);
        }
    }
    // Arithmetic coding codes a flat image in far less than a bit a block: a whole 1024 x 1024
    // one in about a hundred bytes, which loads.
    if (!io_test::have_program("cjpeg")) return;
    io_test::TempDir dir;
    test_support::Image flat(test_support::make_image(1024, 1024, 3, Bytes(1024 * 1024 * 3, 90)));
    const std::string ppm = write_ppm(dir.path() + "/flat.ppm", flat.get());
    ASSERT_TRUE(io_test::run("cjpeg -arithmetic -grayscale -outfile '" + dir.path() + "/a.jpg' '" + ppm + "'"));
    const Bytes arithmetic = io_test::read_file(dir.path() + "/a.jpg");
    EXPECT_LT(arithmetic.size(), 2048u);  // below a bit a block: 16384 blocks
    IoStatus status;
    imaging::ImagePtr loaded = load(arithmetic, &status);
    ASSERT_TRUE(loaded) << status.message;
    expect_as_djpeg(arithmetic, test_support::bytes_of(loaded.get()));
}

// Long enough for its declared 12000 x 12000 (zeros after the end marker), but its scan ends in
// the first row of blocks: refused at the first rows, before the 432 MB result is allocated, so in
// a process held to 256 MB.
TEST(IoJpeg, DataDamagedFromItsStartCostsNoImageAllocation) {
    test_support::Image noise(test_support::random_image(64, 64, 3, 5));
    imaging::SaveOptions options;
    options.jpeg_subsampling = ChromaSubsampling::S420;
    Bytes file = encode(noise.get(), options);
    for (std::size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 5] = 0x2E, file[i + 6] = 0xE0, file[i + 7] = 0x2E, file[i + 8] = 0xE0;  // 12000
            break;
        }
    file.resize(file.size() + 300000, 0);
    IoStatus status;
    EXPECT_FALSE(load(file, &status));
    EXPECT_EQ(status.code, IoError::Corrupt) << status.message;
    if (!kSanitized) {
        EXPECT_EQ(code_under_256_mb(file), IoError::Corrupt);
    }
}

// A progressive grey JPEG of w x h noise whose every coefficient is sent in `passes` scans of
// successive approximation (64 x passes scans), written with libjpeg's own encoder.
Bytes many_scans(int w, int h, int passes) {
    const Bytes px = test_support::random_bytes(std::size_t(w) * h, 3);
    std::vector<jpeg_scan_info> scans;
    for (int k = 0; k < 64; ++k)
        for (int al = passes - 1; al >= 0; --al) {
            jpeg_scan_info s{};
            s.comps_in_scan = 1;
            s.Ss = s.Se = k;
            s.Ah = al == passes - 1 ? 0 : al + 1;
            s.Al = al;
            scans.push_back(s);
        }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(px.data() + std::size_t(cinfo.next_scanline) * w);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// More than 500 scans are refused; fewer scans that together pass over a large image's blocks
// hundreds of times too, while the same scans of a small image load (as djpeg decodes them).
TEST(IoJpeg, ScanLimitsWeighedByTheImage) {
    IoStatus status;
    EXPECT_FALSE(load(many_scans(64, 64, 9), &status));  // 576 scans
    EXPECT_EQ(status.code, IoError::TooLarge) << status.message;
    EXPECT_EQ(status.message, "JPEG: more than 500 scans");

    const Bytes large = many_scans(1024, 1024, 5);  // 320 scans over 16384 blocks
    EXPECT_FALSE(load(large, &status));
    EXPECT_EQ(status.code, IoError::TooLarge) << status.message;
    EXPECT_NE(status.message.find("scans pass over the image's blocks more than 64 times"), std::string::npos)
        << status.message;

    const Bytes small = many_scans(64, 64, 5);
    imaging::ImagePtr image = load(small, &status);
    ASSERT_TRUE(image) << status.message;
    expect_as_djpeg(small, test_support::bytes_of(image.get()));
}

// Damaged and cut data: cut anywhere (or missing only its end marker) is truncated, a marker in
// the middle of the entropy-coded data is corrupt (the first warning stops the decode), and stray
// bytes before a marker or wrong spectral parameters of a sequential scan lose nothing and load.
TEST(IoJpeg, DamagedAndCutData) {
    test_support::Image image(io_test::photo_like(64, 48, 3, 8));
    const Bytes file = encode(image.get());
    IoStatus status;
    imaging::ImagePtr good = load(file, &status);
    ASSERT_TRUE(good) << status.message;
    std::size_t scan = 0;  // the first byte after the SOS header
    for (std::size_t i = 2; i + 3 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) scan = i + 2 + ((std::size_t(file[i + 2]) << 8) | file[i + 3]);
    ASSERT_GT(scan, 0u);

    for (std::size_t cut : {scan + 10, (scan + file.size()) / 2, file.size() - 2}) {
        const Bytes part(file.begin(), file.begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(load(part, &status)) << cut;
        EXPECT_EQ(status.code, IoError::Truncated) << cut << ": " << status.message;
        EXPECT_EQ(status.message, "JPEG: data ends early (Premature end of JPEG file)");
    }
    Bytes marker = file;
    marker[(scan + file.size()) / 2] = 0xFF;
    marker[(scan + file.size()) / 2 + 1] = 0xD0;
    EXPECT_FALSE(load(marker, &status));
    EXPECT_EQ(status.code, IoError::Corrupt) << status.message;
    EXPECT_EQ(status.message.rfind("JPEG: Corrupt JPEG data", 0), 0u) << status.message;

    Bytes stray = file;
    stray.insert(stray.end() - 2, 100, 0x55);
    Bytes spectral = file;  // a sequential scan's Se set to 62: libjpeg warns and ignores it
    ASSERT_EQ(spectral[scan - 2], 63);
    spectral[scan - 2] = 62;
    for (const Bytes& harmless : {stray, spectral}) {
        imaging::ImagePtr loaded = load(harmless, &status);
        ASSERT_TRUE(loaded) << status.message;
        EXPECT_EQ(test_support::bytes_of(loaded.get()), test_support::bytes_of(good.get()));
    }
}

}  // namespace
