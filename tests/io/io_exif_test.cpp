// The file layer's shared helpers for photographs: the Exif orientation lookup and rewrite on
// blocks built here entry by entry (both byte orders, damaged and odd blocks), the grey test and
// the grey packing of the savers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/io.h"
#include "imaging/io/io_detail.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using imaging::io_detail::exif_orientation;
using imaging::io_detail::set_exif_orientation;

struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;  // value: the 4-byte field; a SHORT sits in its first two bytes
};

void put16(Bytes& b, std::uint32_t v, bool be) {
    if (be) {
        b.push_back(std::uint8_t(v >> 8));
        b.push_back(std::uint8_t(v));
    } else {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    }
}
void put32(Bytes& b, std::uint32_t v, bool be) {
    if (be) {
        put16(b, v >> 16, true);
        put16(b, v & 0xFFFF, true);
    } else {
        put16(b, v & 0xFFFF, false);
        put16(b, v >> 16, false);
    }
}

// A TIFF structure: header, IFD0 at offset 8 with the entries, no next directory, then `tail`
// bytes of zeros (where other blocks would keep their values).
Bytes exif_block(bool be, const std::vector<Entry>& entries, std::size_t tail = 16) {
    Bytes b = be ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    put32(b, 8, be);
    put16(b, std::uint32_t(entries.size()), be);
    for (const Entry& e : entries) {
        put16(b, e.tag, be);
        put16(b, e.type, be);
        put32(b, e.count, be);
        if (e.type == 3 && e.count == 1) {
            put16(b, e.value, be);
            put16(b, 0, be);
        } else {
            put32(b, e.value, be);
        }
    }
    put32(b, 0, be);
    b.insert(b.end(), tail, 0);
    return b;
}

const Entry kMake{0x010F, 2, 6, 200};
const Entry kXResolution{0x011A, 5, 1, 210};

TEST(ExifOrientation, ReadsEveryValueInBothByteOrdersAmongOtherEntries) {
    for (bool be : {false, true})
        for (int value = 1; value <= 8; ++value) {
            SCOPED_TRACE(testing::Message() << (be ? "MM" : "II") << " orientation " << value);
            const Bytes block = exif_block(be, {kMake, {0x0112, 3, 1, std::uint32_t(value)}, kXResolution});
            EXPECT_EQ(exif_orientation(block.data(), block.size()), value);
            EXPECT_EQ(imaging::exif_orientation_of(block), value);
        }
}

TEST(ExifOrientation, BlocksWithoutAUsableTagGiveZero) {
    struct Case {
        const char* what;
        Bytes block;
    };
    Bytes cut = exif_block(false, {kMake, {0x0112, 3, 1, 6}}, 0);
    cut.resize(cut.size() - 8);  // ends inside the orientation entry
    Bytes far_ifd = exif_block(true, {{0x0112, 3, 1, 6}});
    far_ifd[7] = 200;  // IFD0 offset past the end
    Bytes many = exif_block(false, {{0x0112, 3, 1, 6}});
    many[8] = 0xFF;  // 255 entries declared, one present
    many[9] = 0;
    many.resize(8 + 2 + 12);
    many[8 + 2] = 0x01;  // not the orientation tag any more: the lookup must run off the end safely
    const Case cases[] = {
        {"empty", Bytes()},
        {"header only", Bytes{'I', 'I', 42, 0}},
        {"JPEG's Exif prefix left in front", [] {
             Bytes b{'E', 'x', 'i', 'f', 0, 0};
             const Bytes t = exif_block(false, {{0x0112, 3, 1, 6}});
             b.insert(b.end(), t.begin(), t.end());
             return b;
         }()},
        {"wrong magic number", [] {
             Bytes b = exif_block(false, {{0x0112, 3, 1, 6}});
             b[2] = 43;
             return b;
         }()},
        {"no orientation entry", exif_block(false, {kMake, kXResolution})},
        {"orientation as LONG", exif_block(false, {{0x0112, 4, 1, 6}})},
        {"orientation with two values", exif_block(true, {{0x0112, 3, 2, 6}})},
        {"IFD0 at offset 4", [] {
             Bytes b = exif_block(false, {{0x0112, 3, 1, 6}});
             b[4] = 4;
             return b;
         }()},
        {"cut inside the entry", cut},
        {"IFD0 past the end", far_ifd},
        {"entry count past the end", many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exif_orientation(c.block.data(), c.block.size()), 0);
        Bytes copy = c.block;
        EXPECT_FALSE(set_exif_orientation(copy, 1));
        EXPECT_EQ(copy, c.block);
    }
    EXPECT_EQ(exif_orientation(nullptr, 0), 0);
    // A tag holding a value outside 1..8 reads as none, and can be rewritten.
    for (bool be : {false, true})
        for (std::uint32_t value : {0u, 9u, 0xFFFFu}) {
            Bytes block = exif_block(be, {{0x0112, 3, 1, value}});
            EXPECT_EQ(exif_orientation(block.data(), block.size()), 0) << value;
            EXPECT_TRUE(set_exif_orientation(block, 1));
            EXPECT_EQ(block, exif_block(be, {{0x0112, 3, 1, 1}}));
        }
}

TEST(ExifOrientation, RewriteChangesOnlyTheTagsTwoBytes) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "MM" : "II");
        const Bytes before = exif_block(be, {kMake, {0x0112, 3, 1, 6}, kXResolution});
        Bytes block = before;
        ASSERT_TRUE(set_exif_orientation(block, 1));
        EXPECT_EQ(block, exif_block(be, {kMake, {0x0112, 3, 1, 1}, kXResolution}));
        EXPECT_EQ(exif_orientation(block.data(), block.size()), 1);
        EXPECT_FALSE(set_exif_orientation(block, 0));
        EXPECT_FALSE(set_exif_orientation(block, 9));
        EXPECT_EQ(exif_orientation(block.data(), block.size()), 1);
    }
}

TEST(GreyPixels, AllGreyAndPackingAtDepthThreeAndFour) {
    // Two rows of two pixels, with a padding byte after each row.
    const std::uint8_t rgb[] = {5, 5, 5, 9, 9, 9, 0xEE, 200, 200, 200, 0, 0, 0, 0xEE};
    const std::uint8_t rgba[] = {5, 5, 5, 1, 9, 9, 9, 2, 0xEE, 200, 200, 200, 3, 0, 0, 0, 4, 0xEE};
    imaging::io_detail::ImageView view;
    view.width = 2;
    view.height = 2;
    view.depth = 3;
    view.stride = 7;
    view.pixels = rgb;
    EXPECT_TRUE(imaging::io_detail::all_grey(view));
    std::vector<std::uint8_t> storage;
    imaging::io_detail::ImageView grey = imaging::io_detail::pack_grey(view, storage);
    EXPECT_EQ(grey.depth, 1u);
    EXPECT_EQ(grey.stride, 2u);
    EXPECT_EQ(storage, (std::vector<std::uint8_t>{5, 9, 200, 0}));

    view.depth = 4;
    view.stride = 9;
    view.pixels = rgba;
    EXPECT_TRUE(imaging::io_detail::all_grey(view));
    grey = imaging::io_detail::pack_grey(view, storage);
    EXPECT_EQ(grey.depth, 2u);
    EXPECT_EQ(storage, (std::vector<std::uint8_t>{5, 1, 9, 2, 200, 3, 0, 4}));

    // One sample off anywhere (R, G or B of any pixel) is colour; alpha and padding do not count.
    for (int at : {0, 1, 2, 4, 5, 6, 9, 10, 11, 13, 14, 15}) {
        std::uint8_t changed[sizeof rgba];
        std::copy(rgba, rgba + sizeof rgba, changed);
        changed[at] ^= 1;
        view.pixels = changed;
        EXPECT_FALSE(imaging::io_detail::all_grey(view)) << "byte " << at;
    }
    std::uint8_t alpha_and_padding[sizeof rgba];
    std::copy(rgba, rgba + sizeof rgba, alpha_and_padding);
    alpha_and_padding[3] = 77;
    alpha_and_padding[8] = 1;
    view.pixels = alpha_and_padding;
    EXPECT_TRUE(imaging::io_detail::all_grey(view));
}

}  // namespace
