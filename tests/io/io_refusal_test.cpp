// The file layer's refusals: every one comes with its code and a message naming the format and
// what was wrong. Missing, directory and unreadable inputs; data cut at several points; damaged
// CRCs; sizes over the budget declared by tiny files of every format; bad arguments;
// saves that fail and leave the old file and no temporary behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <zlib.h>

#include <cstring>

#include "imaging/io.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using imaging::FileFormat;
using imaging::IoError;
using imaging::IoStatus;
using io_test::Bytes;

// Feeds the image loader and saver bad input and checks the code and message they answer with.
// encoded() makes a valid file in memory; a test then cuts it, flips bytes or overwrites header
// fields, and expect_refused() loads the result and compares the status. PNG damage comes in two
// kinds: a byte flipped under an old CRC tests the checksum, while a patched header or
// rewrite_png() with a recomputed CRC gets past it to the later checks. The save tests work in a
// temporary folder and look at what is left on disk as well as at the status.
Bytes encoded(FileFormat format, int w, int h, int d, std::uint32_t seed = 3) {
    test_support::Image image(io_test::photo_like(w, h, d, seed));
    Bytes out;
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, so they do not compile
    // in a function that returns Bytes.
    EXPECT_TRUE(imaging::encode_image(image.get(), format, &out));
    return out;
}

// Loads bytes and expects a refusal with `code` and a message holding `part`.
void expect_refused(const Bytes& file, IoError code, const std::string& part,
                    const imaging::LoadOptions& options = imaging::LoadOptions()) {
    IoStatus status;
    imaging::ImagePtr image(imaging::load_image_from_memory(file.data(), file.size(), &status, options));
    EXPECT_FALSE(image);
    EXPECT_EQ(status.code, code) << imaging::io_error_name(status.code) << ": " << status.message;
    // A substring test, so callers may pass just the telling part of a message. The code alone
    // would not show which check refused the file, since many share Corrupt.
    EXPECT_NE(status.message.find(part), std::string::npos) << status.message << " (wanted: " << part << ")";
}

// Reads four bytes, highest first: 00 01 11 70 gives 70000. There is no bounds check, so at + 3
// must lie inside b. The casts come before the shifts because a byte of 0x80 or more shifted by 24
// would not fit a signed int.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}
// The inverse of be32(), used for PNG fields: shifts of 24, 16, 8 and 0 put the highest byte
// first. It overwrites in place, so the four bytes must already exist.
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
// Lowest byte first, as BMP headers store their numbers: 70000 becomes 70 11 01 00.
void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Offset of the first chunk of a type in a PNG file.
std::size_t find_chunk(const Bytes& png, const char* type) {
    // The first chunk starts after the 8-byte PNG signature.
    std::size_t pos = 8;
    while (pos + 8 <= png.size()) {
        if (std::memcmp(&png[pos + 4], type, 4) == 0) return pos;
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, and the length
        // counts the data alone. IHDR has 13 data bytes, so the step from 8 is 25 and the next
        // chunk starts at 33.
        pos += be32(png, pos) + 12;
    }
    // 0 can mean "not found" because offset 0 lies in the signature and no chunk starts there.
    // Callers assert a result above 0 before they index with it.
    return 0;
}

TEST(IoRefusal, InputsThatCannotBeOpened) {
    io_test::TempDir dir;
    IoStatus status;
    const std::string missing = dir.path() + "/missing.png";
    EXPECT_FALSE(imaging::ImagePtr(imaging::load_image(missing.c_str(), &status)));
    EXPECT_EQ(status.code, IoError::CannotOpen);
    EXPECT_EQ(status.message, "cannot open '" + missing + "': No such file or directory");

    // On Linux a directory can be opened for reading and the failure shows later, yet the caller
    // must still get CannotOpen with the system's text.
    EXPECT_FALSE(imaging::ImagePtr(imaging::load_image(dir.path().c_str(), &status)));
    EXPECT_EQ(status.code, IoError::CannotOpen);
    EXPECT_EQ(status.message, "cannot open '" + dir.path() + "': Is a directory");

    const std::string file = dir.path() + "/locked.png";
    io_test::write_file(file, encoded(FileFormat::Png, 4, 4, 3));
    // The mode is cleared after the file is written; the other way round the write itself would be
    // denied.
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    if (geteuid() != 0) {  // root reads a file of mode 000 all the same
        EXPECT_FALSE(imaging::ImagePtr(imaging::load_image(file.c_str(), &status)));
        EXPECT_EQ(status.code, IoError::CannotOpen);
        EXPECT_EQ(status.message, "cannot open '" + file + "': Permission denied");
    }
    // A null or empty path is the caller's mistake and is told apart from a file that cannot be
    // opened.
    EXPECT_FALSE(imaging::ImagePtr(imaging::load_image(nullptr, &status)));
    EXPECT_EQ(status.code, IoError::BadArgument);
    EXPECT_FALSE(imaging::ImagePtr(imaging::load_image("", &status)));
    EXPECT_EQ(status.code, IoError::BadArgument);
}

TEST(IoRefusal, UnknownAndEmptyData) {
    expect_refused(Bytes{'8', 'B', 'P', 'S', 0, 1, 0, 0}, IoError::UnknownFormat, "unknown format");
    // Zero bytes count as data of an unknown format, even though an empty vector's data() may be
    // null. A null pointer with a size above zero, at the end of this test, is a bad argument
    // instead.
    expect_refused(Bytes{}, IoError::UnknownFormat, "empty");
    // detect_format() answers Unknown for P3, but the loader names the plain variant, so the user
    // learns that the file is a PNM of an unsupported kind.
    expect_refused(Bytes{'P', '3', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', '0', ' ', '0', ' ', '0', '\n'},
                   IoError::Unsupported, "PNM: plain (ASCII) P3");
    IoStatus status;
    EXPECT_FALSE(imaging::ImagePtr(imaging::load_image_from_memory(nullptr, 4, &status)));
    EXPECT_EQ(status.code, IoError::BadArgument);
}

// Every format cut at several points: always refused, as truncated (or, when the cut leaves a
// header that cannot be told, as unknown format for the first bytes of a BMP or PNM).
TEST(IoRefusal, DataCutAtSeveralPoints) {
    struct Case {
        FileFormat format;
        int depth;
    };
    // JPEG appears at depth 3 alone because its encoder refuses depth 4.
    for (const Case& c : {Case{FileFormat::Png, 3}, Case{FileFormat::Png, 4}, Case{FileFormat::Jpeg, 3},
                          Case{FileFormat::Bmp, 3}, Case{FileFormat::Bmp, 4}, Case{FileFormat::Pnm, 3},
                          Case{FileFormat::Pnm, 4}, Case{FileFormat::Webp, 3}, Case{FileFormat::Webp, 4},
                          Case{FileFormat::Tiff, 3}, Case{FileFormat::Tiff, 4}}) {
        // The width of 61 is chosen for BMP: at depth 3 a row has 183 bytes and is padded to 184,
        // which the exception below relies on. At depth 4 a row has 244 bytes and no padding.
        const Bytes file = encoded(c.format, 61, 47, c.depth);
        const std::string name = imaging::format_name(c.format);
        // The small cuts fall in signatures and headers, the fractions in the pixel data, the last
        // three at the end. In a PNG the closing IEND chunk has 12 bytes: size - 13 removes it and
        // one byte more, size - 5 leaves 7 of its bytes, and size - 1 takes just the last CRC
        // byte.
        for (std::size_t cut : {std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(12),
                                std::size_t(20), std::size_t(33), std::size_t(60), file.size() / 3,
                                file.size() / 2, file.size() - 13, file.size() - 5, file.size() - 1}) {
            // A copy holding exactly the cut bytes, so that a read past the cut leaves the buffer,
            // where a memory checker can notice it, and does not quietly find the rest of the
            // file.
            const Bytes part(file.begin(), file.begin() + cut);
            IoStatus status;
            imaging::ImagePtr image(imaging::load_image_from_memory(part.data(), part.size(), &status));
            if (c.format == FileFormat::Bmp && c.depth == 3 && cut == file.size() - 1) {
                // decode_bmp's rule: the last row's padding may be cut (61 x 3 bytes + 1).
                EXPECT_TRUE(image) << status.message;
                continue;
            }
            EXPECT_FALSE(image) << name << " cut at " << cut;
            // One byte is too little to tell these formats, but a lone first PNG byte must already
            // be reported as a truncated PNG. From two bytes on, each format in the table has to
            // be recognised.
            const bool tiny = cut < 2 && c.format != FileFormat::Png;
            if (tiny) {
                EXPECT_EQ(status.code, IoError::UnknownFormat) << name << " cut at " << cut;
            } else {
                EXPECT_EQ(status.code, IoError::Truncated)
                    << name << " cut at " << cut << ": " << imaging::io_error_name(status.code) << ", "
                    << status.message;
                // rfind with position 0 looks at the start only, so this tests that the message
                // begins with the format's name.
                EXPECT_EQ(status.message.rfind(name + ": ", 0), 0u) << status.message;
            }
        }
    }
}

TEST(IoRefusal, PngCrcErrorsNameTheirChunk) {
    const Bytes file = encoded(FileFormat::Png, 40, 30, 3);
    for (const char* type : {"IHDR", "IDAT", "IEND"}) {
        Bytes bad = file;
        const std::size_t at = find_chunk(bad, type);
        ASSERT_GT(at, 0u);
        // at + 8 is the start of the data, the length leads to the CRC, and 3 more to its last
        // byte. For IHDR that is 8 + 8 + 13 + 3 = 32, the byte just before the next chunk at 33.
        bad[at + 8 + be32(bad, at) + 3] ^= 0x01;  // the CRC's last byte
        expect_refused(bad, IoError::Corrupt, std::string("PNG: CRC error in ") + type);
        // A damaged data byte: the CRC tells it first.
        if (be32(file, at) > 4) {
            Bytes bad_data = file;
            bad_data[at + 8 + 4] ^= 0x40;
            expect_refused(bad_data, IoError::Corrupt, std::string("PNG: CRC error in ") + type);
        }
    }
}

// Files of 512 KiB and more have their CRCs checked beside the decoding: the same answers.
TEST(IoRefusal, PngCrcErrorsInLargeFiles) {
    test_support::Image image(test_support::random_image(500, 300, 4, 9));  // noise: ~600 KB
    Bytes file;
    ASSERT_TRUE(imaging::encode_image(image.get(), FileFormat::Png, &file));
    // Guards the test's premise: 2^19 is 524288 bytes, and a smaller file would not reach the path
    // for large files. Noise hardly compresses, so the 600000 pixel bytes stay above it.
    ASSERT_GE(file.size(), std::size_t(1) << 19);
    // The undamaged file must load first, so that the refusals below can be put down to the damage
    // alone.
    imaging::ImagePtr good(imaging::load_image_from_memory(file.data(), file.size()));
    ASSERT_TRUE(good);
    EXPECT_EQ(test_support::bytes_of(good.get()), test_support::bytes_of(image.get()));
    // The CRC of the last IDAT chunk, and of IEND.
    std::size_t last_idat = 0;
    // Walks all chunks without stopping, so the last IDAT wins; find_chunk() would return the
    // first. Damage in the last one shows that the checking reaches the end of the data.
    for (std::size_t pos = 8; pos + 8 <= file.size(); pos += be32(file, pos) + 12)
        if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0) last_idat = pos;
    ASSERT_GT(last_idat, 0u);
    Bytes bad = file;
    bad[last_idat + 8 + be32(bad, last_idat)] ^= 0x80;
    expect_refused(bad, IoError::Corrupt, "PNG: CRC error in IDAT");
    bad = file;
    bad[bad.size() - 1] ^= 0x01;
    expect_refused(bad, IoError::Corrupt, "PNG: CRC error in IEND");
    bad = file;
    // Removes exactly the IEND chunk: length, type and CRC of 4 bytes each, with no data.
    bad.resize(bad.size() - 12);
    expect_refused(bad, IoError::Truncated, "PNG: data ends before the IEND chunk");
}

// Tiny files declaring huge images, for every format: refused before anything is allocated.
TEST(IoRefusal, SizesOverTheBudgetDeclaredByTinyFiles) {
    // PNG: a 4 x 4 file whose IHDR is changed to 70000 x 70000 (CRC made right again).
    Bytes png = encoded(FileFormat::Png, 4, 4, 3);
    // The signature (8), the length (4) and the type (4) come before the IHDR data, so the width
    // is at 16 and the height at 20.
    put_be32(png, 16, 70000);
    put_be32(png, 20, 70000);
    {
        // The CRC covers the type and the 13 data bytes but not the length: 17 bytes from offset
        // 12, stored right after them at 29. Without this step the loader would answer with a CRC
        // error and never reach the size check.
        uLong crc = crc32(0, png.data() + 12, 17);
        put_be32(png, 29, static_cast<std::uint32_t>(crc));
    }
    // The default budget is 2^28 pixels, as many as 16384 x 16384; 70000 x 70000 is 4900000000.
    expect_refused(png, IoError::TooLarge, "PNG: image of 70000 x 70000 exceeds the 268435456-pixel budget");

    Bytes bmp = encoded(FileFormat::Bmp, 4, 4, 3);
    // BMP keeps its width at 18 and its height at 22, with no checksum to repair.
    put_le32(bmp, 18, 70000);
    put_le32(bmp, 22, 70000);
    expect_refused(bmp, IoError::TooLarge, "BMP: image of 70000 x 70000 exceeds the 268435456-pixel budget");

    // No pixel bytes follow the header, so the size has to be judged before the data is found
    // missing; otherwise the code would be Truncated.
    const std::string pnm_text = "P6\n70000 70000\n255\n";
    expect_refused(Bytes(pnm_text.begin(), pnm_text.end()), IoError::TooLarge,
                   "PNM: image of 70000 x 70000 exceeds the 268435456-pixel budget");
    const std::string pam_text = "P7\nWIDTH 70000\nHEIGHT 70000\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    expect_refused(Bytes(pam_text.begin(), pam_text.end()), IoError::TooLarge,
                   "PNM: image of 70000 x 70000 exceeds the 268435456-pixel budget");

    // JPEG: the frame header's size of a small file set to 60000 x 60000.
    Bytes jpeg = encoded(FileFormat::Jpeg, 16, 16, 3);
    // Looks for the baseline frame header, FF C0, after the two-byte start marker. A 2-byte length
    // and a 1-byte precision follow it, so the height is at i + 5 and the width at i + 7; the loop
    // bound keeps i + 8 inside the file. EA 60 is 60000, as JPEG sizes have just 16 bits and 70000
    // would not fit.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0xEA, jpeg[i + 6] = 0x60, jpeg[i + 7] = 0xEA, jpeg[i + 8] = 0x60;
            break;
        }
    expect_refused(jpeg, IoError::TooLarge, "JPEG: image of 60000 x 60000 exceeds the 268435456-pixel budget");

    // A budget of the caller's: 100 pixels.
    imaging::LoadOptions small;
    small.pixel_budget = 100;
    for (FileFormat format : {FileFormat::Png, FileFormat::Jpeg, FileFormat::Bmp, FileFormat::Pnm})
        expect_refused(encoded(format, 11, 10, 3), IoError::TooLarge,
                       std::string(imaging::format_name(format)) + ": image of 11 x 10 exceeds the 100-pixel budget",
                       small);
    // 11 x 10 is exactly 110 pixels: an image that meets the budget is accepted, and only one
    // above it is refused.
    small.pixel_budget = 110;
    for (FileFormat format : {FileFormat::Png, FileFormat::Jpeg, FileFormat::Bmp, FileFormat::Pnm}) {
        const Bytes file = encoded(format, 11, 10, 3);
        EXPECT_TRUE(imaging::ImagePtr(imaging::load_image_from_memory(file.data(), file.size(), nullptr, small)));
    }
    // A budget above the 2^32-byte limit leaves that limit in charge; 0 is the default.
    imaging::LoadOptions huge;
    // 40000 x 30000 is 1200000000 pixels, far over the default budget, so the message about bytes
    // shows that the caller's budget was used. At depth 4 the image needs 4800000000 bytes, and
    // 2^32 is 4294967296.
    huge.pixel_budget = ~std::uint64_t(0);
    const std::string big = "P7\nWIDTH 40000\nHEIGHT 30000\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    expect_refused(Bytes(big.begin(), big.end()), IoError::TooLarge,
                   "PNM: image of 40000 x 30000 at depth 4 needs 2^32 bytes or more", huge);
    imaging::LoadOptions zero;
    zero.pixel_budget = 0;
    expect_refused(Bytes(pnm_text.begin(), pnm_text.end()), IoError::TooLarge, "268435456-pixel budget", zero);
}

// The chunks of a PNG file, each rewritten by `change` (type, data; false drops the chunk), with
// their CRCs made right again.
template <class Change>
Bytes rewrite_png(const Bytes& png, Change change) {
    // The signature is no chunk and is copied as it stands. The input must be a well-formed PNG,
    // as the lengths read below are not checked against its end.
    Bytes out(png.begin(), png.begin() + 8);
    for (std::size_t pos = 8; pos + 12 <= png.size(); pos += be32(png, pos) + 12) {
        std::string type(png.begin() + pos + 4, png.begin() + pos + 8);
        Bytes data(png.begin() + pos + 8, png.begin() + pos + 8 + be32(png, pos));
        // Dropping or resizing a chunk does not disturb the walk: the loop steps by the lengths in
        // png, while `change` works on copies.
        if (!change(type, data)) continue;
        Bytes chunk(8 + data.size() + 4);
        put_be32(chunk, 0, static_cast<std::uint32_t>(data.size()));
        std::memcpy(&chunk[4], type.data(), 4);
        // An empty vector's data() may be null, and memcpy must not be given a null pointer even
        // for 0 bytes.
        if (!data.empty()) std::memcpy(&chunk[8], data.data(), data.size());
        // Computed after the changed type and data are in place, over both but not the length. The
        // damage then passes the CRC check and reaches the decoder.
        put_be32(chunk, 8 + data.size(), static_cast<std::uint32_t>(crc32(0, &chunk[4], static_cast<uInt>(data.size() + 4))));
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

TEST(IoRefusal, DamagedPngWithRightCrcs) {
    const Bytes png = encoded(FileFormat::Png, 30, 20, 3);
    expect_refused(rewrite_png(png, [](const std::string& t, Bytes&) { return t != "IDAT"; }),
                   IoError::Corrupt, "PNG: no image data (IDAT chunk)");
    expect_refused(rewrite_png(png, [](const std::string& t, Bytes& d) {
                       if (t == "IDAT") d.resize(d.size() / 2);
                       return true;
                   }),
                   IoError::Corrupt, "PNG: the image data (IDAT) ends before the last row");
    expect_refused(rewrite_png(png, [](const std::string& t, Bytes& d) {
                       // Starts at 2 to leave the two-byte zlib header at the front of the stream
                       // intact, so the failure comes from the compressed data.
                       if (t == "IDAT") for (std::size_t i = 2; i < d.size(); i += 7) d[i] ^= 0x5A;
                       return true;
                   }),
                   IoError::Corrupt, "PNG: damaged image data in IDAT");
    expect_refused(rewrite_png(png, [](const std::string& t, Bytes& d) {
                       if (t == "IHDR") d[9] = 1;  // colour type 1 does not exist
                       return true;
                   }),
                   IoError::Corrupt, "PNG: bad IHDR");
    expect_refused(rewrite_png(png, [](const std::string& t, Bytes&) { return t != "IEND"; }),
                   IoError::Truncated, "PNG: data ends before the IEND chunk");
}

TEST(IoRefusal, DamagedHeaders) {
    Bytes png = encoded(FileFormat::Png, 4, 4, 3);
    // Offset 24 is the ninth IHDR byte, after the width and height. The CRC is renewed below so
    // that the bit depth is what gets refused.
    png[24] = 7;  // bit depth 7
    uLong crc = crc32(0, png.data() + 12, 17);
    put_be32(png, 29, static_cast<std::uint32_t>(crc));
    expect_refused(png, IoError::Corrupt, "PNG: bad IHDR");

    Bytes bmp = encoded(FileFormat::Bmp, 4, 4, 3);
    bmp[28] = 7;  // 7 bits per pixel
    expect_refused(bmp, IoError::Corrupt, "BMP: 7 bits per pixel");
    const std::string zero = "P5\n0 4\n255\n";
    expect_refused(Bytes(zero.begin(), zero.end()), IoError::Corrupt, "PNM: image of 0 x 4");
    // The largest maxval a PNM may declare is 65535.
    const std::string maxval = "P5\n1 1\n70000\n";
    expect_refused(Bytes(maxval.begin(), maxval.end()), IoError::Corrupt, "PNM: maxval 70000");
    // Two samples against a maxval of 100: 50 is in range and 101 is one over, so the limit itself
    // is checked on the pixels and not just in the header.
    const std::string over = std::string("P5\n2 1\n100\n") + char(50) + char(101);
    expect_refused(Bytes(over.begin(), over.end()), IoError::Corrupt, "PNM: sample 101 exceeds maxval 100");
    // The four bytes "abcd" are the whole 1 x 1 pixel at depth 4, so the tuple type is the one
    // thing to object to.
    const std::string cmyk = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\nabcd";
    expect_refused(Bytes(cmyk.begin(), cmyk.end()), IoError::Unsupported, "PNM: PAM tuple type 'CMYK'");
    Bytes jpeg = encoded(FileFormat::Jpeg, 16, 16, 3);
    jpeg.resize(jpeg.size() / 2);
    // The second half is replaced by bytes without an FF, so no JPEG marker can be found in them.
    // What the decoder calls this is left open: the checks below ask only for some error and the
    // format's name.
    jpeg.insert(jpeg.end(), 64, 0x55);
    IoStatus status;
    EXPECT_FALSE(imaging::ImagePtr(imaging::load_image_from_memory(jpeg.data(), jpeg.size(), &status)));
    EXPECT_NE(status.code, IoError::None);
    EXPECT_EQ(status.message.rfind("JPEG: ", 0), 0u) << status.message;
}

TEST(IoRefusal, BadSaveArguments) {
    test_support::Image rgb(io_test::photo_like(8, 8, 3, 1));
    test_support::Image rgba(io_test::photo_like(8, 8, 4, 1));
    test_support::Image grey(test_support::make_image(8, 8, 1, Bytes(64, 9)));
    struct Case {
        const Fl_RGB_Image* image;
        FileFormat format;
        imaging::SaveOptions options;
        IoError code;
        const char* part;
    };
    // Values just outside the accepted ranges, 0 to 9 for the PNG level and 1 to 100 for the JPEG
    // quality.
    imaging::SaveOptions level10, quality0, quality101;
    level10.png_compression = 10;
    quality0.jpeg_quality = 0;
    quality101.jpeg_quality = 101;
    const Case cases[] = {
        {rgba.get(), FileFormat::Jpeg, {}, IoError::Unsupported, "JPEG: depth 4 is not supported"},
        {grey.get(), FileFormat::Png, {}, IoError::Unsupported, "PNG: depth 1 is not supported"},
        {nullptr, FileFormat::Bmp, {}, IoError::BadArgument, "BMP: no image"},
        {rgb.get(), FileFormat::Png, level10, IoError::BadArgument, "PNG: compression level 10"},
        {rgb.get(), FileFormat::Jpeg, quality0, IoError::BadArgument, "JPEG: quality 0"},
        {rgb.get(), FileFormat::Jpeg, quality101, IoError::BadArgument, "JPEG: quality 101"},
        {rgb.get(), FileFormat::Unknown, {}, IoError::BadArgument, "no file format"},
        {rgb.get(), FileFormat::ByExtension, {}, IoError::BadArgument, "no file format"},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so the check below proves that a refusal empties the output and does
        // not leave old bytes that could pass for a file.
        Bytes out{1, 2, 3};
        IoStatus status;
        EXPECT_FALSE(imaging::encode_image(c.image, c.format, &out, c.options, &status));
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(status.code, c.code) << status.message;
        EXPECT_NE(status.message.find(c.part), std::string::npos) << status.message;
    }
    IoStatus status;
    EXPECT_FALSE(imaging::encode_image(rgb.get(), FileFormat::Png, nullptr, {}, &status));
    EXPECT_EQ(status.code, IoError::BadArgument);
    io_test::TempDir dir;
    const std::string jp2 = dir.path() + "/x.jp2";
    // With a path, an extension that maps to no format is UnknownFormat. encode_image() has no
    // path to look at, so ByExtension is a bad argument there.
    EXPECT_FALSE(imaging::save_image(rgb.get(), jp2.c_str(), FileFormat::ByExtension, {}, &status));
    EXPECT_EQ(status.code, IoError::UnknownFormat);
    EXPECT_NE(status.message.find("x.jp2"), std::string::npos);
    EXPECT_EQ(dir.entries(), 0u);
}

// A failed save leaves the old file as it was and no temporary file beside it.
TEST(IoRefusal, FailedSavesLeaveTheOldFile) {
    io_test::TempDir dir;
    test_support::Image rgb(io_test::photo_like(8, 8, 3, 1));
    test_support::Image rgba(io_test::photo_like(8, 8, 4, 1));
    const std::string path = dir.path() + "/kept.png";
    const Bytes old_bytes{'o', 'l', 'd'};
    io_test::write_file(path, old_bytes);
    IoStatus status;

    // An encoding refusal (depth 4 as JPEG) writes nothing.
    const std::string jpg = dir.path() + "/kept.jpg";
    io_test::write_file(jpg, old_bytes);
    EXPECT_FALSE(imaging::save_image(rgba.get(), jpg.c_str(), FileFormat::ByExtension, {}, &status));
    EXPECT_EQ(status.code, IoError::Unsupported);
    EXPECT_EQ(io_test::read_file(jpg), old_bytes);

    // A folder in the path that does not exist.
    const std::string deep = dir.path() + "/no/such/folder/x.png";
    EXPECT_FALSE(imaging::save_image(rgb.get(), deep.c_str(), FileFormat::ByExtension, {}, &status));
    EXPECT_EQ(status.code, IoError::CannotWrite);
    EXPECT_EQ(status.message, "cannot write '" + deep + "': No such file or directory");

    // The target is a folder.
    const std::string folder = dir.path() + "/folder.png";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_FALSE(imaging::save_image(rgb.get(), folder.c_str(), FileFormat::ByExtension, {}, &status));
    EXPECT_EQ(status.code, IoError::CannotWrite);
    EXPECT_NE(status.message.find("Is a directory"), std::string::npos) << status.message;

    // A read-only folder (root writes there all the same: then the save succeeds instead).
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    const bool saved = imaging::save_image(rgb.get(), path.c_str(), FileFormat::ByExtension, {}, &status);
    if (!saved) {
        EXPECT_EQ(status.code, IoError::CannotWrite);
        EXPECT_EQ(status.message, "cannot write '" + path + "': Permission denied");
        EXPECT_EQ(io_test::read_file(path), old_bytes);
    }
    // The write bit is restored because the folder's files cannot be deleted without it. Between
    // the two chmod calls there are only EXPECT checks, which do not return early, so this line is
    // reached.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // Nothing else was left in the folder: kept.png, kept.jpg and folder.png only.
    EXPECT_EQ(dir.entries(), 3u);
    for (const std::string& name : dir.names()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// Saving over an existing file replaces it whole and keeps its permission bits.
TEST(IoRefusal, SavingOverAFileReplacesIt) {
    io_test::TempDir dir;
    test_support::Image rgb(io_test::photo_like(8, 8, 3, 1));
    const std::string path = dir.path() + "/over.bmp";
    // Much longer than the new 8 x 8 BMP: if the save wrote over the old file without cutting it,
    // the tail would show in the comparison below.
    io_test::write_file(path, Bytes(100000, 7));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(imaging::save_image(rgb.get(), path.c_str()));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    Bytes expected;
    ASSERT_TRUE(imaging::encode_image(rgb.get(), FileFormat::Bmp, &expected));
    EXPECT_EQ(io_test::read_file(path), expected);
    // Through a symbolic link: the file it names is replaced, the link stays.
    const std::string link = dir.path() + "/link.bmp";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    test_support::Image other(io_test::photo_like(9, 9, 3, 2));
    ASSERT_TRUE(imaging::save_image(other.get(), link.c_str()));
    struct stat link_info;
    // lstat describes the link itself; stat would follow it and could not tell whether the link
    // was replaced by a plain file.
    ASSERT_EQ(lstat(link.c_str(), &link_info), 0);
    EXPECT_TRUE(S_ISLNK(link_info.st_mode));
    // Read by the target's own path, so a width of 9 proves that the new picture reached the file
    // behind the link.
    imaging::ImagePtr back(imaging::load_image(path.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->w(), 9);
    EXPECT_EQ(dir.entries(), 2u);
}

}  // namespace
