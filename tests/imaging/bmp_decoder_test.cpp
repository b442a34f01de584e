// BMP decoding: hand-built files for every header layout, bit depth and run-length rule, files
// written by ImageMagick 6 compared with the images they were made from (tests/data/bmp, see
// make_bmp_files.py there), refusals, and every truncation of valid files decoded from a heap block
// of exactly that size, so that AddressSanitizer reports any read past the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using test_support::Bytes;
using test_support::bytes_of;
using test_support::Image;

// ---- building files by hand ---------------------------------------------------------------------

void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFFu);
    put16(b, v >> 16);
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

struct Rgb {
    std::uint8_t r, g, b;
};

// Colour-table bytes: blue, green, red (and an unused fourth byte when entry_size is 4).
Bytes table_of(std::initializer_list<Rgb> entries, int entry_size = 4) {
    Bytes t;
    for (const Rgb& e : entries) {
        t.push_back(e.b);
        t.push_back(e.g);
        t.push_back(e.r);
        if (entry_size == 4) t.push_back(0x77);
    }
    return t;
}

// Entry i of the test tables: distinct from black and from every other entry.
Rgb entry(int i) {
    return Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
               static_cast<std::uint8_t>(i * 3 + 1)};
}
Bytes table_n(int count) {
    Bytes t;
    for (int i = 0; i < count; ++i) append(t, table_of({entry(i)}));
    return t;
}

// A file with an information header (40 bytes unless header_size says more; the bytes past 40
// come from `extra_header`, zero-filled to the size). `offset` < 0 puts the pixels right after
// the table; 0 writes 0, leaving the position to the decoder.
struct InfoFile {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t image_size = 0;
    std::int32_t colours_used = 0;
    std::int32_t header_size = 40;
    Bytes extra_header;
    Bytes table;
    Bytes pixels;
    std::int32_t offset = -1;

    Bytes build() const {
        Bytes b{'B', 'M'};
        const std::uint32_t start = 14 + header_size + static_cast<std::uint32_t>(table.size());
        put32(b, start + static_cast<std::uint32_t>(pixels.size()));
        put32(b, 0);
        put32(b, offset < 0 ? start : static_cast<std::uint32_t>(offset));
        put32(b, static_cast<std::uint32_t>(header_size));
        put32(b, static_cast<std::uint32_t>(width));
        put32(b, static_cast<std::uint32_t>(height));
        put16(b, 1);
        put16(b, bits);
        put32(b, compression);
        put32(b, image_size);
        put32(b, 2835);
        put32(b, 2835);
        put32(b, static_cast<std::uint32_t>(colours_used));
        put32(b, 0);
        append(b, extra_header);
        b.resize(14 + header_size, 0);
        append(b, table);
        append(b, pixels);
        return b;
    }
};

// A file with a 12-byte core header, 3-byte table entries and the pixels right after the table.
Bytes core_file(std::uint16_t width, std::uint16_t height, std::uint16_t bits, const Bytes& table,
                const Bytes& pixels, std::int32_t header_size = 12) {
    Bytes b{'B', 'M'};
    const std::uint32_t start = (header_size < 12 ? 26 : 14 + header_size) + table.size();
    put32(b, start + static_cast<std::uint32_t>(pixels.size()));
    put32(b, 0);
    put32(b, start);
    put32(b, static_cast<std::uint32_t>(header_size));
    put16(b, width);
    put16(b, height);
    put16(b, 1);
    put16(b, bits);
    b.resize(start - table.size(), 0);
    append(b, table);
    append(b, pixels);
    return b;
}

// ---- decoding -----------------------------------------------------------------------------------

// Decodes the first n bytes of file from a heap block of exactly n bytes.
Fl_RGB_Image* decode_prefix(const Bytes& file, std::size_t n) {
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[n]);
    if (n) std::memcpy(copy.get(), file.data(), n);
    return imaging::decode_bmp(copy.get(), static_cast<std::uint32_t>(n));
}
Fl_RGB_Image* decode(const Bytes& file) { return decode_prefix(file, file.size()); }

// Pixels of colour-table entries by index, -1 for a pixel left 0.
Bytes entries_of(const std::vector<int>& indices) {
    Bytes b;
    for (int i : indices) {
        const Rgb e = i < 0 ? Rgb{0, 0, 0} : entry(i);
        b.insert(b.end(), {e.r, e.g, e.b});
    }
    return b;
}

void expect_image(const Image& image, int w, int h, int d, const Bytes& pixels) {
    ASSERT_TRUE(image);
    EXPECT_EQ(image->w(), w);
    EXPECT_EQ(image->h(), h);
    EXPECT_EQ(image->d(), d);
    EXPECT_EQ(image->ld(), 0);
    EXPECT_EQ(bytes_of(image.get()), pixels);
}

// ---- the Part's edge cases and basic layouts ----------------------------------------------------

TEST(BmpDecode, AcceptsThirtyThreeBytesAtLeast) {
    // 1 x 1 24-bit core file: 26 header bytes + 3 pixel bytes + 1 padding byte = 30 bytes.
    Bytes file = core_file(1, 1, 24, {}, {0x30, 0x20, 0x10, 0});
    ASSERT_EQ(file.size(), 30u);
    EXPECT_EQ(Image(decode(file)).get(), nullptr);
    file.resize(32, 0);
    EXPECT_EQ(Image(decode(file)).get(), nullptr);
    file.resize(33, 0);
    expect_image(Image(decode(file)), 1, 1, 3, {0x10, 0x20, 0x30});
}

TEST(BmpDecode, PositiveHeightIsBottomUpNegativeIsTopDown) {
    InfoFile f;
    f.width = 2;
    f.height = 2;
    // Stored rows: (1,2,3)(4,5,6) then (7,8,9)(10,11,12), each padded by 2 bytes.
    f.pixels = {3, 2, 1, 6, 5, 4, 0xEE, 0xEE, 9, 8, 7, 12, 11, 10, 0xEE, 0xEE};
    expect_image(Image(decode(f.build())), 2, 2, 3, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6});
    f.height = -2;
    expect_image(Image(decode(f.build())), 2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
}

TEST(BmpDecode, SkipsRowPadding) {
    // 3-pixel 24-bit rows: 9 pixel bytes and 3 padding bytes.
    InfoFile f;
    f.width = 3;
    f.height = -2;
    f.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE,
                10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE};
    expect_image(Image(decode(f.build())), 3, 2, 3,
                 {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16});

    // 5-pixel 1-bit rows: 1 pixel byte and 3 padding bytes.
    InfoFile m;
    m.width = 5;
    m.height = -2;
    m.bits = 1;
    m.colours_used = 2;
    m.table = table_n(2);
    m.pixels = {0xA8, 0xFF, 0xFF, 0xFF, 0x58, 0xFF, 0xFF, 0xFF};  // 10101, 01011
    expect_image(Image(decode(m.build())), 5, 2, 3, entries_of({1, 0, 1, 0, 1, 0, 1, 0, 1, 1}));
}

TEST(BmpDecode, EightBitIndexBeyondTheTableTakesTheLastEntry) {
    InfoFile f;
    f.width = 3;
    f.bits = 8;
    f.colours_used = 16;
    f.table = table_n(16);
    f.pixels = {200, 3, 15, 0};
    expect_image(Image(decode(f.build())), 3, 1, 3, entries_of({15, 3, 15}));
}

// 16-bit formats: where the red mask is read and what 0xFFFF (and one mixed pixel) decodes to.
TEST(BmpDecode, SixteenBitFormatFollowsTheRedMask) {
    const Bytes masks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    const Bytes masks555 = {0x00, 0x7C, 0, 0, 0xE0, 0x03, 0, 0, 0x1F, 0, 0, 0};
    // Pixels 0xFFFF and 0x1234 (lo 0x34, hi 0x12).
    const Bytes pixels = {0xFF, 0xFF, 0x34, 0x12};
    const Bytes as565 = {248, 252, 248, 0x10, 0x44, 0xA0};
    const Bytes as555 = {248, 248, 248, 0x20, 0x88, 0xA0};
    struct Case {
        const char* what;
        InfoFile file;
        const Bytes& expected;
    };
    auto with = [&](std::int32_t header_size, std::uint32_t compression, Bytes extra, Bytes table,
                    std::int32_t colours_used) {
        InfoFile f;
        f.width = 2;
        f.bits = 16;
        f.header_size = header_size;
        f.compression = compression;
        f.colours_used = colours_used;
        if (header_size >= 52) f.extra_header = extra;  // masks inside the header, at byte 54
        else if (compression == 3) table = extra;      // masks right after a 40-byte header
        f.table = table;
        f.pixels = pixels;
        return f;
    };
    const Case cases[] = {
        {"124-byte header, 5-6-5 masks", with(124, 3, masks565, {}, 0), as565},
        {"124-byte header, 5-5-5 masks", with(124, 3, masks555, {}, 0), as555},
        {"56-byte header, 5-6-5 masks", with(56, 3, masks565, {}, 0), as565},
        {"52-byte header, 5-6-5 masks", with(52, 3, masks565, {}, 0), as565},
        {"40-byte header, bit fields, 5-6-5", with(40, 3, masks565, {}, 0), as565},
        {"40-byte header, bit fields, 5-5-5", with(40, 3, masks555, {}, 0), as555},
        {"40-byte header, no bit fields, no mask", with(40, 0, {}, Bytes(4, 0), 0), as555},
        // Without bit fields the value right after the colour table is probed.
        {"40-byte header, F800 after a 2-entry table",
         with(40, 0, {}, [] { Bytes t = table_n(2); append(t, {0x00, 0xF8, 0, 0}); return t; }(), 2),
         as565},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_image(Image(decode(c.file.build())), 2, 1, 3, c.expected);
    }
}

TEST(BmpDecode, ThirtyTwoBitsGiveDepthFourWithTheFileAlpha) {
    InfoFile f;
    f.width = 2;
    f.bits = 32;
    f.pixels = {1, 2, 3, 0, 4, 5, 6, 0x80};
    expect_image(Image(decode(f.build())), 2, 1, 4, {3, 2, 1, 0, 6, 5, 4, 0x80});
    InfoFile t;
    t.width = 1;
    t.pixels = {1, 2, 3, 0};
    expect_image(Image(decode(t.build())), 1, 1, 3, {3, 2, 1});
}

TEST(BmpDecode, ThirtyTwoBitsWithEveryFourthByteZeroAreOpaque) {
    InfoFile f;
    f.width = 2;
    f.height = 2;
    f.bits = 32;
    f.pixels = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
    expect_image(Image(decode(f.build())), 2, 2, 4,
                 {9, 8, 7, 255, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 255});
}

// 16 x 32 8-bit file whose image size says (16 + 4) x 16: 16 colour rows, then 16 mask rows.
// Colour row s holds index s; mask row i marks its first i pixels transparent (at most 16).
InfoFile masked_icon(std::int32_t height, std::uint32_t image_size) {
    InfoFile f;
    f.width = 16;
    f.height = height;
    f.bits = 8;
    f.colours_used = 16;
    f.image_size = image_size;
    f.table = table_n(16);
    for (int s = 0; s < 16; ++s) f.pixels.insert(f.pixels.end(), 16, static_cast<std::uint8_t>(s));
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t bits = ~0u << (16 - i);  // i leading ones
        f.pixels.insert(f.pixels.end(), {static_cast<std::uint8_t>(bits >> 8),
                                         static_cast<std::uint8_t>(bits), 0xEE, 0xEE});
    }
    f.pixels.resize(16 * 32, 0);  // enough bytes for a 16 x 32 colour image too
    return f;
}

TEST(BmpDecode, ImageSizeSelectsTheMaskLayout) {
    for (const std::int32_t height : {32, -32}) {
        SCOPED_TRACE(height);
        Image image(decode(masked_icon(height, 320).build()));
        ASSERT_TRUE(image);
        ASSERT_EQ(image->w(), 16);
        ASSERT_EQ(image->h(), 16);
        ASSERT_EQ(image->d(), 4);
        const Bytes px = bytes_of(image.get());
        for (int y = 0; y < 16; ++y) {
            // Colour rows follow the height's sign; mask row i is output row 15 - i always.
            const Rgb e = entry(height > 0 ? 15 - y : y);
            const int transparent = 15 - y;
            for (int x = 0; x < 16; ++x) {
                const std::uint8_t* p = &px[(y * 16 + x) * 4];
                ASSERT_EQ(p[0], e.r) << x << "," << y;
                ASSERT_EQ(p[1], e.g);
                ASSERT_EQ(p[2], e.b);
                ASSERT_EQ(p[3], x < transparent ? 0 : 255) << x << "," << y;
            }
        }
    }
    for (const std::uint32_t other : {0u, 319u, 321u, 640u}) {
        Image image(decode(masked_icon(32, other).build()));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->w(), 16);
        EXPECT_EQ(image->h(), 32);
        EXPECT_EQ(image->d(), 3);
    }
}

TEST(BmpDecode, MaskLayoutAlphaReplacesThirtyTwoBitAlpha) {
    // 2 x 2 32-bit: colour rows of 8 bytes, mask rows of 4; (8 + 4) x 4 = 2 x 24.
    InfoFile f;
    f.width = 2;
    f.height = 4;
    f.bits = 32;
    f.image_size = 24;
    f.pixels = {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 10, 11, 12, 9,
                0x80, 0, 0, 0, 0x40, 0, 0, 0};
    const Bytes expected = {9, 8, 7, 255, 12, 11, 10, 0, 3, 2, 1, 0, 6, 5, 4, 255};
    const Bytes file = f.build();
    expect_image(Image(decode(file)), 2, 2, 4, expected);
    // The last mask row's padding may be missing, its pixel byte may not.
    expect_image(Image(decode_prefix(file, file.size() - 3)), 2, 2, 4, expected);
    EXPECT_EQ(Image(decode_prefix(file, file.size() - 4)).get(), nullptr);
}

TEST(BmpDecode, FourBitAndOneBitIndicesBeyondTheTableTakeTheLastEntry) {
    InfoFile f;
    f.width = 4;
    f.bits = 4;
    f.colours_used = 3;
    f.table = table_n(3);
    f.pixels = {0x19, 0x2F, 0, 0};
    expect_image(Image(decode(f.build())), 4, 1, 3, entries_of({1, 2, 2, 2}));
    InfoFile m;
    m.width = 3;
    m.bits = 1;
    m.colours_used = 1;
    m.table = table_n(1);
    m.pixels = {0x40, 0, 0, 0};  // 010
    expect_image(Image(decode(m.build())), 3, 1, 3, entries_of({0, 0, 0}));
}

TEST(BmpDecode, UnpaddedRowsWhenFourAndEightBitCompressionIsOther) {
    // 8-bit with compression 2 and 4-bit with compression 1 are stored raw without padding.
    InfoFile f;
    f.width = 3;
    f.height = -2;
    f.bits = 8;
    f.compression = 2;
    f.colours_used = 8;
    f.table = table_n(8);
    f.pixels = {1, 2, 3, 4, 5, 6};
    expect_image(Image(decode(f.build())), 3, 2, 3, entries_of({1, 2, 3, 4, 5, 6}));
    f.bits = 4;
    f.compression = 1;
    f.pixels = {0x12, 0x30, 0x45, 0x60};
    expect_image(Image(decode(f.build())), 3, 2, 3, entries_of({1, 2, 3, 4, 5, 6}));
}

TEST(BmpDecode, CoreAndShortHeadersUseThreeByteEntries) {
    const Bytes pixels = {0x80, 0, 0, 0};  // 1-bit: the single pixel takes entry 1
    const Rgb e = entry(1);
    for (const std::int32_t header_size : {12, 0, -5}) {
        SCOPED_TRACE(header_size);
        const Bytes table = table_of({entry(0), entry(1)}, 3);
        expect_image(Image(decode(core_file(1, 1, 1, table, pixels, header_size))), 1, 1, 3,
                     {e.r, e.g, e.b});
    }
    // Header sizes 13 to 39 are still core fields, but with 4-byte entries.
    expect_image(Image(decode(core_file(1, 1, 1, table_n(2), pixels, 16))), 1, 1, 3, {e.r, e.g, e.b});
}

TEST(BmpDecode, TableKeepsTheFirst256EntriesAndPixelsFollowAllDeclared) {
    InfoFile f;
    f.width = 2;
    f.bits = 8;
    f.colours_used = 300;
    f.table = table_n(256);
    append(f.table, Bytes(44 * 4, 0x55));
    f.pixels = {255, 7, 0, 0};
    f.offset = 0;  // default position: after all 300 entries
    expect_image(Image(decode(f.build())), 2, 1, 3, entries_of({255, 7}));

    // 16-bit: the probe after 300 entries, and the pixels after the probe.
    InfoFile g;
    g.width = 1;
    g.bits = 16;
    g.colours_used = 300;
    g.table = Bytes(300 * 4, 0);
    append(g.table, {0x00, 0xF8, 0, 0});
    g.pixels = {0xFF, 0xFF, 0, 0};
    g.offset = 0;
    expect_image(Image(decode(g.build())), 1, 1, 3, {248, 252, 248});
}

// ---- run-length data ----------------------------------------------------------------------------

struct RleCase {
    const char* what;
    int width, height;
    Bytes stream;
    std::vector<int> stored;  // entry index per pixel in stored order (bottom row first); -1 = 0
};

void check_rle(const RleCase& c, std::uint16_t bits) {
    SCOPED_TRACE(c.what);
    InfoFile f;
    f.width = c.width;
    f.height = c.height;
    f.bits = bits;
    f.compression = bits == 8 ? 1 : 2;
    f.colours_used = 16;
    f.table = table_n(16);
    f.pixels = c.stream;
    std::vector<int> top_down;
    for (int s = c.height - 1; s >= 0; --s)
        top_down.insert(top_down.end(), c.stored.begin() + s * c.width,
                        c.stored.begin() + (s + 1) * c.width);
    expect_image(Image(decode(f.build())), c.width, c.height, 3, entries_of(top_down));
}

TEST(BmpRle, EightBitCodes) {
    const int _ = -1;
    const RleCase cases[] = {
        {"run, absolute run with padding byte, run", 5, 2,
         {2, 3, 0, 3, 7, 8, 9, 0xEE, 1, 4, 0, 1}, {3, 3, 7, 8, 9, 4, _, _, _, _}},
        {"delta 2,1 passes W + 2 pixels with entry 0", 4, 3,
         {2, 7, 0, 2, 2, 1, 1, 9, 0, 1}, {7, 7, 0, 0, 0, 0, 0, 0, 9, _, _, _}},
        {"index beyond the table takes the last entry", 3, 1, {2, 200, 1, 15}, {15, 15, 15}},
        {"without end-of-line codes the stream runs on across rows", 5, 3,
         {8, 1, 7, 2}, {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2}},
        {"pixels past the row end before an end-of-line are padding", 5, 3,
         {8, 1, 0, 0, 5, 2, 0, 0, 5, 3}, {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3}},
        {"a code after a filled row is that row's padding", 5, 3,
         {5, 1, 3, 9, 0, 0, 5, 2, 3, 9, 0, 0, 2, 3, 0, 1}, {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, _, _, _}},
        {"end-of-line after a filled row, then at a row start, skips nothing", 5, 3,
         {5, 1, 0, 0, 0, 0, 5, 2}, {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, _, _, _, _, _}},
        {"end-of-line in mid-row leaves the rest 0", 5, 3,
         {2, 1, 0, 0, 5, 2, 0, 0, 1, 3}, {1, 1, _, _, _, 2, 2, 2, 2, 2, 3, _, _, _, _}},
        {"held pixels that fill the next row make the next code padding", 3, 3,
         {6, 1, 1, 2, 0, 0, 1, 3}, {1, 1, 1, 1, 1, 1, 3, _, _}},
        {"held pixels go to the next row before a delta", 5, 2,
         {7, 1, 0, 2, 1, 0, 1, 4}, {1, 1, 1, 1, 1, 1, 1, 0, 4, _}},
        {"absolute run past the row end, then end-of-line", 5, 2,
         {0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0, 3, 7, 8, 9, 0}, {1, 2, 3, 4, 5, 7, 8, 9, _, _}},
        {"held pixels are placed at the end of the data", 5, 2, {7, 1}, {1, 1, 1, 1, 1, 1, 1, _, _, _}},
        {"held pixels are placed at an end of bitmap", 5, 2,
         {7, 1, 0, 1, 5, 2}, {1, 1, 1, 1, 1, 1, 1, _, _, _}},
        {"a run stops at the end of the image", 5, 3, {255, 5, 1, 6},
         {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
        {"a delta stops at the end of the image", 2, 2, {1, 1, 0, 2, 255, 255, 1, 6}, {1, 0, 0, 0}},
        {"an absolute run cut by the data end keeps its present pixels", 5, 1,
         {0, 6, 1, 2, 3}, {1, 2, 3, _, _}},
        {"a run without its value byte writes nothing", 5, 1, {2, 1, 3}, {1, 1, _, _, _}},
        {"a delta without its offsets moves nothing", 5, 1, {2, 1, 0, 2, 3}, {1, 1, _, _, _}},
    };
    for (const RleCase& c : cases) check_rle(c, 8);
}

TEST(BmpRle, FourBitCodes) {
    const int _ = -1;
    const RleCase cases[] = {
        {"3, 0x12 writes 1 2 1; 2, 0x34 writes 3 4", 5, 1, {3, 0x12, 2, 0x34}, {1, 2, 1, 3, 4}},
        {"nibbles alternate from each code's start across the row end", 3, 2,
         {5, 0x12, 2, 0x34}, {1, 2, 1, 2, 1, 3}},
        {"absolute run of 5 nibbles in 3 bytes plus padding", 3, 2,
         {0, 5, 0x12, 0x34, 0x50, 0xEE, 1, 0x77}, {1, 2, 3, 4, 5, 7}},
        {"absolute run of 4 nibbles in 2 bytes, no padding", 4, 2,
         {0, 4, 0x12, 0x34, 1, 0x99}, {1, 2, 3, 4, 9, _, _, _}},
        {"padding nibbles before an end-of-line are dropped", 3, 2,
         {4, 0x12, 0, 0, 3, 0x34}, {1, 2, 1, 3, 4, 3}},
        {"delta and end of bitmap", 4, 2, {1, 0x5F, 0, 2, 1, 1, 1, 0x90, 0, 1, 3, 0x11},
         {5, 0, 0, 0, 0, 0, 9, _}},
    };
    for (const RleCase& c : cases) check_rle(c, 4);
}

// ---- refusals -----------------------------------------------------------------------------------

// 2 x 2 16-bit file with one table entry, so the probe takes bytes 58 .. 61; the rows are read
// from byte 26 on, inside the data. `tail` bytes follow the table.
InfoFile sixteen_bit_probe_at_58(std::size_t tail) {
    InfoFile f;
    f.width = 2;
    f.height = 2;
    f.bits = 16;
    f.colours_used = 1;
    f.table = table_n(1);
    f.pixels = Bytes(tail, 0);
    f.offset = 26;
    return f;
}

TEST(BmpDecode, Refusals) {
    ASSERT_TRUE(Image(decode(sixteen_bit_probe_at_58(4).build())));
    InfoFile good;
    good.width = 2;
    good.height = 2;
    good.pixels = Bytes(16, 0x42);
    ASSERT_TRUE(Image(decode(good.build())));
    struct Case {
        const char* what;
        Bytes file;
    };
    auto changed = [&](auto change) {
        InfoFile f = good;
        change(f);
        return f.build();
    };
    Bytes no_signature = good.build();
    no_signature[1] = 'A';
    Bytes short_header = good.build();
    short_header.resize(14 + 40 - 1);
    const Case cases[] = {
        {"signature", no_signature},
        {"width 0", changed([](InfoFile& f) { f.width = 0; })},
        {"height 0", changed([](InfoFile& f) { f.height = 0; })},
        {"negative width", changed([](InfoFile& f) { f.width = -2; })},
        {"bits 0", changed([](InfoFile& f) { f.bits = 0; })},
        {"bits 2", changed([](InfoFile& f) { f.bits = 2; })},
        {"bits 15", changed([](InfoFile& f) { f.bits = 15; })},
        {"bits 48", changed([](InfoFile& f) { f.bits = 48; })},
        {"colours used below 0", changed([](InfoFile& f) { f.colours_used = -1; })},
        {"mask layout of one row", changed([](InfoFile& f) {
             f.height = 1;
             f.bits = 32;
             f.image_size = 6;  // (8 + 4) x 1 = 2 x 6
         })},
        {"65536 x 65536 x 3 bytes", changed([](InfoFile& f) {
             f.width = 65536;
             f.height = 65536;
             f.bits = 8;
             f.compression = 1;
             f.colours_used = 1;
             f.table = table_n(1);
         })},
        {"height -2^31", changed([](InfoFile& f) {
             f.height = INT32_MIN;
             f.bits = 8;
             f.compression = 1;
             f.colours_used = 1;
             f.table = table_n(1);
         })},
        {"header longer than the data", [&] {
             Bytes b = good.build();
             set32(b, 14, 200);
             return b;
         }()},
        {"header size 2^31 - 1", [&] {
             Bytes b = good.build();
             set32(b, 14, 0x7FFFFFFF);
             return b;
         }()},
        {"information header cut", short_header},
        {"colour table cut", changed([](InfoFile& f) {
             f.bits = 8;  // 256 entries declared, 4 present; the rows lie inside the header
             f.table = table_n(4);
             f.pixels = {};
             f.offset = 20;
         })},
        {"16-bit mask cut", changed([](InfoFile& f) { f = sixteen_bit_probe_at_58(2); })},
        {"last row's pixel bytes cut", [&] {
             Bytes b = good.build();
             b.resize(b.size() - 3);
             return b;
         }()},
        {"pixel offset past the data", changed([](InfoFile& f) { f.offset = 1000; })},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Image(decode(c.file)).get(), nullptr) << c.what;

    EXPECT_EQ(imaging::decode_bmp(nullptr, 100), nullptr);
    const Bytes file = good.build();
    EXPECT_EQ(imaging::decode_bmp(file.data(), 32), nullptr);
    EXPECT_EQ(imaging::decode_bmp(file.data(), 0), nullptr);
}

TEST(BmpDecode, OnlyTheLastRowsPaddingMayBeMissing) {
    // 3 x 2 24-bit: 54 header bytes, rows of 9 + 3 bytes.
    InfoFile f;
    f.width = 3;
    f.height = 2;
    f.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
    const Bytes file = f.build();
    const Bytes expected = {12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7};
    for (std::size_t cut = 0; cut <= 3; ++cut)
        expect_image(Image(decode_prefix(file, file.size() - cut)), 3, 2, 3, expected);
    EXPECT_EQ(Image(decode_prefix(file, file.size() - 4)).get(), nullptr);
}

TEST(BmpDecode, RunLengthDataMayEndAnywhereAndPixelOffsetMayPassTheEnd) {
    InfoFile f;
    f.width = 2;
    f.height = 1;
    f.bits = 8;
    f.compression = 1;
    f.colours_used = 2;
    f.table = table_n(2);
    f.offset = 5000;
    expect_image(Image(decode(f.build())), 2, 1, 3, Bytes(6, 0));
}

// ---- the two byte readers -----------------------------------------------------------------------

TEST(BmpReaders, ReadLittleEndianAndAdvanceTheCounter) {
    const std::uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56, 0xFF, 0xFE};
    std::int32_t offset = 10;
    EXPECT_EQ(imaging::read_u16_le(bytes, &offset), 0x1234u);
    EXPECT_EQ(offset, 12);
    EXPECT_EQ(imaging::read_u32_le(bytes, &offset), 0x56781234u);
    EXPECT_EQ(offset, 16);
    EXPECT_EQ(imaging::read_u16_le(bytes + 4, nullptr), 0xFEFFu);
    EXPECT_EQ(imaging::read_u32_le(bytes + 2, nullptr), 0xFEFF5678u);
    offset = INT32_MAX;  // the counter wraps instead of overflowing
    imaging::read_u16_le(bytes, &offset);
    EXPECT_EQ(offset, INT32_MIN + 1);
}

// ---- files written by ImageMagick 6 -------------------------------------------------------------

Bytes read_file(const std::string& name) {
    std::ifstream in(std::string(IMAGING_TEST_DATA_DIR) + "/bmp/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A binary PPM (P6) or PAM (P7) source image: width, height, channels and its pixel bytes.
struct Source {
    int width = 0, height = 0, channels = 0;
    Bytes pixels;
};

Source read_source(const std::string& name) {
    const Bytes file = read_file(name);
    Source s;
    std::string text(file.begin(), file.end());
    std::size_t body = 0;
    if (text.compare(0, 2, "P6") == 0) {
        std::istringstream in(text.substr(2));
        int maxval = 0;
        in >> s.width >> s.height >> maxval;
        s.channels = 3;
        body = 2 + static_cast<std::size_t>(in.tellg()) + 1;
    } else {
        const std::size_t end = text.find("ENDHDR\n");
        std::istringstream in(text.substr(2, end - 2));
        std::string key;
        int value = 0;
        while (in >> key) {
            if (key == "TUPLTYPE") {
                in >> key;
                continue;
            }
            in >> value;
            if (key == "WIDTH") s.width = value;
            if (key == "HEIGHT") s.height = value;
            if (key == "DEPTH") s.channels = value;
        }
        body = end + 7;
    }
    s.pixels.assign(file.begin() + body, file.end());
    return s;
}

// What a 16-bit writer keeps of the sources' channels (all 0 or 255): the top 5 or 6 bits.
std::uint8_t top_bits(std::uint8_t v, int bits) { return v & static_cast<std::uint8_t>(0xFF << (8 - bits)); }

struct WrittenFile {
    const char* file;
    const char* source;
    int depth;
    int green_bits;  // 8, or 6 / 5 for the 16-bit formats
};

const WrittenFile kWrittenFiles[] = {
    {"im6_core_24.bmp", "colours8.ppm", 3, 8},
    {"im6_info_24.bmp", "colours8.ppm", 3, 8},
    {"im6_v5_24.bmp", "colours8.ppm", 3, 8},
    {"im6_core_4.bmp", "colours8.ppm", 3, 8},
    {"im6_info_4.bmp", "colours8.ppm", 3, 8},
    {"im6_v5_565.bmp", "colours8.ppm", 3, 6},
    {"im6_v5_555.bmp", "colours8.ppm", 3, 5},
    {"im6_info_8.bmp", "colours36.ppm", 3, 8},
    {"im6_info_8_rle8.bmp", "colours36.ppm", 3, 8},
    {"im6_info_rle8.bmp", "runs.ppm", 3, 8},
    {"im6_info_1.bmp", "two.ppm", 3, 8},
    {"im6_v5_32_alpha.bmp", "alpha.pam", 4, 8},
    {"im6_info_32_alpha.bmp", "alpha.pam", 4, 8},
};

TEST(BmpFiles, ImageMagickFilesDecodeToTheirSources) {
    for (const WrittenFile& w : kWrittenFiles) {
        SCOPED_TRACE(w.file);
        const Bytes file = read_file(w.file);
        ASSERT_GT(file.size(), 33u);
        const Source src = read_source(w.source);
        ASSERT_EQ(src.pixels.size(), std::size_t(src.width) * src.height * src.channels);
        Bytes expected = src.pixels;
        if (w.green_bits != 8) {
            for (std::size_t i = 0; i < expected.size(); ++i)
                expected[i] = top_bits(expected[i], i % 3 == 1 ? w.green_bits : 5);
        }
        expect_image(Image(decode(file)), src.width, src.height, w.depth, expected);
    }
}

// Every prefix of every file: no read past it (the sanitizer build checks), null or an image of
// the file's size. Uncompressed files decode in full once all pixel bytes are there and are
// refused before; run-length files decode as soon as the headers and table are there.
TEST(BmpFiles, EveryTruncationIsSafe) {
    for (const WrittenFile& w : kWrittenFiles) {
        SCOPED_TRACE(w.file);
        const Bytes file = read_file(w.file);
        Image full(decode(file));
        ASSERT_TRUE(full);
        const Bytes full_pixels = bytes_of(full.get());
        const bool run_length = file[30] == 1 && file[14] >= 40;
        const std::size_t pixel_offset = file[10] | (file[11] << 8);
        bool decoded_before = false;
        for (std::size_t n = 0; n < file.size(); ++n) {
            Image image(decode_prefix(file, n));
            if (!image) {
                ASSERT_FALSE(decoded_before) << "prefix " << n;
                ASSERT_FALSE(run_length && n >= pixel_offset && n > 32) << "prefix " << n;
                continue;
            }
            decoded_before = true;
            ASSERT_EQ(image->w(), full->w()) << "prefix " << n;
            ASSERT_EQ(image->h(), full->h());
            ASSERT_EQ(image->d(), full->d());
            if (!run_length) {
                ASSERT_EQ(bytes_of(image.get()), full_pixels) << "prefix " << n;
            }
        }
    }
}

TEST(BmpFiles, DecodesOnManyThreadsAtOnce) {
    const Bytes file = read_file("im6_info_rle8.bmp");
    const Bytes expected = bytes_of(Image(decode(file)).get());
    std::vector<Bytes> results(8);
    std::vector<std::thread> threads;
    for (Bytes& r : results)
        threads.emplace_back([&file, &r] {
            for (int k = 0; k < 20; ++k) r = bytes_of(Image(decode(file)).get());
        });
    for (std::thread& t : threads) t.join();
    for (const Bytes& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
