// Creation, cropping and discarding of images, and the size rule shared by every allocation.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using test_support::bytes_of;

// Images are made with create_filled_image or crop, read back through bytes_of and released with
// discard_image, which also sets the caller's pointer to null. A refused request shows as a null
// result, so there is nothing to release. The crop tests on a real image share a fixture that
// builds a patterned source before each test and discards it afterwards. The upper size limit is
// tried on checked_bytes directly, which spares the test an allocation of nearly 4 GB.
TEST(CreateFilledImage, RefusesZeroSizesAndShallowDepths) {
    struct Case { std::uint32_t w, h, d; };
    for (const Case c : {Case{0, 5, 3}, Case{5, 0, 3}, Case{5, 5, 1}, Case{5, 5, 2}}) {
        EXPECT_EQ(imaging::create_filled_image(c.w, c.h, c.d, 0xFFFFFFFFu), nullptr)
            << c.w << "x" << c.h << "x" << c.d;
    }
}

TEST(CreateFilledImage, SplitsTheColourIntoChannelBytes) {
    struct Case { std::uint32_t depth; imaging::Rgba color; std::vector<std::uint8_t> pixel; };
    // The colour's highest byte is the first channel. Depth 3 drops the lowest byte, and depth 5
    // fills the channel beyond the four colour bytes with 0.
    const Case cases[] = {
        {3, 0xFF5555FFu, {0xFF, 0x55, 0x55}},
        {4, 0xFF5555FFu, {0xFF, 0x55, 0x55, 0xFF}},
        {3, 0x00000000u, {0, 0, 0}},
        {5, 0x01020304u, {1, 2, 3, 4, 0}},
    };
    for (const Case& c : cases) {
        Fl_RGB_Image* image = imaging::create_filled_image(7, 3, c.depth, c.color);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->w(), 7);
        EXPECT_EQ(image->h(), 3);
        EXPECT_EQ(image->d(), static_cast<int>(c.depth));
        EXPECT_EQ(image->ld(), 0);
        // With alloc_array at 0 the FLTK destructor leaves the pixel array alone, so such an image
        // is released through discard_image and not by a bare delete.
        EXPECT_EQ(image->alloc_array, 0);
        const auto bytes = bytes_of(image);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], c.pixel[i % c.depth]) << "byte " << i;
        imaging::discard_image(&image);
        EXPECT_EQ(image, nullptr);
    }
}

TEST(CreateFilledImage, RefusesSizesWhoseByteCountDoesNotFit32Bits) {
    // 65536 x 65536 x 3 would wrap to a small 32-bit product.
    EXPECT_EQ(imaging::create_filled_image(65536, 65536, 3, 0), nullptr);
    // The side alone is past INT_MAX, and 2^31 x 3 bytes is past 32 bits as well.
    EXPECT_EQ(imaging::create_filled_image(0x80000000u, 1, 3, 0), nullptr);
    std::uint32_t bytes = 0;
    EXPECT_FALSE(imaging::detail::checked_bytes(0x10000, 0x10000, 1, &bytes));  // exactly 2^32
    EXPECT_TRUE(imaging::detail::checked_bytes(0xFFFF, 0x10001, 1, &bytes));    // 2^32 - 1
    EXPECT_EQ(bytes, 0xFFFFFFFFu);
    // The size just accepted is refused once the last argument is 1: 2^32 - 1 leaves no room for
    // one more byte.
    EXPECT_FALSE(imaging::detail::checked_bytes(0xFFFF, 0x10001, 1, &bytes, 1));
}

class CropTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = imaging::create_filled_image(100, 50, 3, 0);
        auto* px = imaging::detail::mutable_pixels_of(image_);
        // A row is 300 bytes, so i / 300 adds the row number. Neighbouring bytes differ, and byte
        // 300 is 2101 mod 256 = 53, so a crop taken from a shifted place shows up.
        for (int i = 0; i < 100 * 50 * 3; ++i) px[i] = static_cast<std::uint8_t>(i * 7 + i / 300);
    }
    void TearDown() override { imaging::discard_image(&image_); }
    Fl_RGB_Image* image_ = nullptr;
};

TEST_F(CropTest, CopiesTheRectangleAndLeavesTheSourceAlone) {
    const auto before = bytes_of(image_);
    Fl_RGB_Image* part = imaging::crop(image_, 10, 10, 90, 40);  // touches right and bottom
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->w(), 90);
    EXPECT_EQ(part->h(), 40);
    const auto got = bytes_of(part);
    // Rows are 90 x 3 = 270 bytes in the part and 300 in the source, and column 10 starts at byte
    // 30. The first byte therefore comes from 10 x 300 + 30 = 3030.
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 90 * 3; ++c)
            ASSERT_EQ(got[r * 270 + c], before[(r + 10) * 300 + 30 + c]);
    EXPECT_EQ(bytes_of(image_), before);
    imaging::discard_image(&part);
}

TEST_F(CropTest, RefusesRectanglesOutsideTheImage) {
    struct Case { std::uint32_t x, y, w, h; };
    // The first two pass an edge by one pixel, and the next two are empty but start beyond the
    // edge. In the last two the end wraps in 32 bits, 0xFFFFFFF0 + 0x20 giving 0x10, so a plain
    // comparison of the sum would let them through.
    for (const Case c : {Case{10, 10, 91, 40}, Case{10, 10, 90, 41}, Case{101, 0, 0, 0},
                         Case{0, 51, 0, 0}, Case{0xFFFFFFF0u, 0, 0x20, 1},
                         Case{1, 0xFFFFFFFFu, 1, 2}}) {
        EXPECT_EQ(imaging::crop(image_, c.x, c.y, c.w, c.h), nullptr) << c.x << "," << c.y;
    }
    EXPECT_EQ(imaging::crop(nullptr, 0, 0, 1, 1), nullptr);
}

TEST_F(CropTest, EmptyRectangleOnTheEdgeGivesAnEmptyImage) {
    // A start equal to the width is allowed when nothing is taken, as 100 + 0 does not exceed 100.
    Fl_RGB_Image* part = imaging::crop(image_, 100, 0, 0, 50);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->w(), 0);
    EXPECT_EQ(part->h(), 50);
    imaging::discard_image(&part);
}

TEST(Crop, RefusesAnImageWithoutPixels) {
    // The rectangle fits the stated 4 x 4 size, so the refusal can come only from the null pixel
    // array.
    Fl_RGB_Image empty(static_cast<const uchar*>(nullptr), 4, 4, 3, 0);
    EXPECT_EQ(imaging::crop(&empty, 0, 0, 1, 1), nullptr);
}

TEST(DiscardImage, ReleasesBothOwnershipKindsAndNullSlots) {
    Fl_RGB_Image* none = nullptr;
    imaging::discard_image(&none);
    imaging::discard_image(nullptr);
    EXPECT_EQ(none, nullptr);

    // An image that owns its array: the destructor frees it (the leak checker would see a double
    // free or a leak otherwise).
    auto* owned_pixels = new uchar[12]();
    auto* owned = new Fl_RGB_Image(owned_pixels, 2, 2, 3, 0);
    // Setting alloc_array hands the array of 2 x 2 x 3 = 12 bytes to the image, so the test must
    // not delete it.
    owned->alloc_array = 1;
    imaging::discard_image(&owned);
    EXPECT_EQ(owned, nullptr);

    // FLTK's own same-size copy owns its array too.
    Fl_RGB_Image* made = imaging::create_filled_image(3, 3, 3, 0x10203000u);
    auto* copy = static_cast<Fl_RGB_Image*>(made->copy(3, 3));
    EXPECT_NE(copy->alloc_array, 0);
    // The copy and its source hold separate arrays, so each needs its own discard.
    imaging::discard_image(&copy);
    imaging::discard_image(&made);
}

}  // namespace
