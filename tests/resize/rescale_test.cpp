// rescale by filter kind and the shrink-and-enlarge blur, as a copy and in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/imaging.h"
#include "tests/resize/reference_resize.h"
#include "tests/test_support.h"

namespace {

using imaging::ResizeFilterKind;
using test_support::bytes_of;
using test_support::counting_copy;
using test_support::CountingImage;
using test_support::Image;
using test_support::make_image;
using test_support::random_image;

// The blur the operations must produce, from the reference resampler.
std::vector<std::uint8_t> reference_blur(const std::vector<std::uint8_t>& src, std::uint32_t w,
                                         std::uint32_t h, int d, std::uint32_t factor) {
    // Factor 0 counts as 1. A side that divides down to 0 becomes 10 instead, so a short side is
    // not always shrunk: 40 x 1 with factor 4 goes through 10 x 10, and 3 x 50 through 10 x 12.
    const std::uint32_t f = factor ? factor : 1;
    const std::uint32_t sw = w / f ? w / f : 10;
    const std::uint32_t sh = h / f ? h / f : 10;
    // Bilinear goes down and B-spline comes back up. The intermediate is rounded to bytes, so this
    // is two separate resizes and not one combined kernel. When the intermediate has the size of
    // the source, both steps are plain copies.
    const auto small = reference::scale(imaging::BilinearFilter(), {}, src.data(), w, h, d, sw, sh);
    return reference::scale(imaging::BSplineFilter(), {}, small.data(), sw, sh, d, w, h);
}

// An unchanged size must skip the passes: running a B-spline or bicubic pass at scale 1 would
// alter the pixels.
TEST(Rescale, SameSizeIsAPixelCopyForEveryKind) {
    Image source(random_image(17, 9, 3, 1));
    for (std::uint32_t kind = 0; kind < 5; ++kind) {
        Image copy(imaging::rescale(source.get(), 17, 9, kind));
        ASSERT_TRUE(copy) << kind;
        EXPECT_EQ(bytes_of(copy.get()), bytes_of(source.get()));
    }
}

TEST(Rescale, Refusals) {
    Image source(random_image(8, 8, 3, 2));
    Image empty(make_image(0, 8, 3, {}));
    // Kinds 0 to 4 exist. The numeric overload has to reject the first number past them as well as
    // the largest one.
    for (const std::uint32_t kind : {5u, 6u, 100u, 0xFFFFFFFFu})
        EXPECT_EQ(imaging::rescale(source.get(), 4, 4, kind), nullptr) << kind;
    // A cast can put an unlisted number into the enum, so the enum overload needs the same range
    // check.
    EXPECT_EQ(imaging::rescale(source.get(), 4, 4, static_cast<ResizeFilterKind>(5)), nullptr);
    EXPECT_EQ(imaging::rescale(source.get(), 0, 4, ResizeFilterKind::Box), nullptr);
    EXPECT_EQ(imaging::rescale(source.get(), 4, 0, ResizeFilterKind::Box), nullptr);
    EXPECT_EQ(imaging::rescale(nullptr, 4, 4, ResizeFilterKind::Box), nullptr);
    EXPECT_EQ(imaging::rescale(empty.get(), 4, 4, ResizeFilterKind::Box), nullptr);
}

TEST(Rescale, EachKindUsesItsFilter) {
    Image source(random_image(21, 14, 4, 3));
    const auto src = bytes_of(source.get());
    const imaging::BoxFilter box;
    const imaging::BilinearFilter bilinear;
    const imaging::BicubicFilter bicubic;
    const imaging::Lanczos3Filter lanczos;
    const imaging::BSplineFilter bspline;
    // The position in this array is the kind number, so the order must match ResizeFilterKind.
    const imaging::GenericFilter* filters[] = {&box, &bilinear, &bicubic, &lanczos, &bspline};
    for (std::uint32_t kind = 0; kind < 5; ++kind) {
        // 21 x 14 to 30 x 9 widens and shortens at once, so each kind goes through both passes.
        Image by_enum(imaging::rescale(source.get(), 30, 9, static_cast<ResizeFilterKind>(kind)));
        Image by_number(imaging::rescale(source.get(), 30, 9, kind));
        ASSERT_TRUE(by_enum);
        ASSERT_TRUE(by_number);
        const auto expected = reference::scale(*filters[kind], {}, src.data(), 21, 14, 4, 30, 9);
        EXPECT_EQ(bytes_of(by_enum.get()), expected) << kind;
        EXPECT_EQ(bytes_of(by_number.get()), expected) << kind;
    }
}

// 16 x 16, the left eight columns 0 and the right eight 255.
std::vector<std::uint8_t> half_black_half_white() {
    std::vector<std::uint8_t> v;
    // The rows are identical, so the vertical passes change nothing and the expected values can be
    // given as one row.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) v.insert(v.end(), 3, x < 8 ? 0 : 255);
    return v;
}

TEST(Blur, HalfBlackHalfWhiteWithFactorFour) {
    // The row is antisymmetric about the middle: mirrored entries add up to 255, such as 2 + 253
    // and 109 + 146.
    const std::vector<int> row = {2,   5,   9,   15,  27,  46,  74,  109,
                                  146, 181, 209, 228, 240, 246, 250, 253};
    Image source(make_image(16, 16, 3, half_black_half_white()));
    Image shrunk(imaging::rescale(source.get(), 4, 4, ResizeFilterKind::Bilinear));
    ASSERT_TRUE(shrunk);
    const auto small = bytes_of(shrunk.get());
    // Column 1 takes source columns 2 to 10, where the white ones from 8 on carry weights 0.09375,
    // 0.03125 and 0. That is 0.125 * 255 = 31.875, rounded to 32. Column 2 is the mirror case with
    // 0.875 * 255 = 223.125, rounded to 223.
    const int small_row[] = {0, 32, 223, 255};
    // The step of 3 reads the first byte of each pixel, and i % 4 is its column in the 4 x 4
    // result.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(small[3 * i], small_row[i % 4]) << i;

    Image blurred(imaging::blurred_copy(source.get(), 4));
    ASSERT_TRUE(blurred);
    const auto out = bytes_of(blurred.get());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int b = 0; b < 3; ++b)
                ASSERT_EQ(out[(y * 16 + x) * 3 + b], row[x]) << x << "," << y;
}

TEST(Blur, SizesThroughTheIntermediate) {
    struct Case { int w, h, depth; std::uint32_t factor; };
    // One row through a 10-row intermediate; 30 x 30 through 7 x 7 and through 10 x 10.
    const Case cases[] = {{40, 1, 3, 4}, {30, 30, 3, 4}, {30, 30, 4, 100}, {3, 50, 4, 4},
                          {64, 36, 3, 3}, {7, 7, 3, 1}};
    for (const Case& c : cases) {
        Image source(random_image(c.w, c.h, c.depth, c.w * 100 + c.h));
        // The source bytes are saved before the call so that the last check can show they did not
        // change.
        const auto src = bytes_of(source.get());
        Image blurred(imaging::blurred_copy(source.get(), c.factor));
        ASSERT_TRUE(blurred);
        EXPECT_EQ(blurred->w(), c.w);
        EXPECT_EQ(blurred->h(), c.h);
        EXPECT_EQ(blurred->d(), c.depth);
        EXPECT_EQ(bytes_of(blurred.get()), reference_blur(src, c.w, c.h, c.depth, c.factor))
            << c.w << "x" << c.h << " factor " << c.factor;
        EXPECT_EQ(bytes_of(source.get()), src);  // the source is left alone
    }
}

// Both factors give an intermediate of the source size, so neither step resamples.
TEST(Blur, FactorsZeroAndOneLeaveThePixels) {
    for (const std::uint32_t factor : {0u, 1u}) {
        const auto bytes = test_support::random_bytes(12 * 5 * 4, factor);
        // The temporary image lives until the end of the full expression, long enough for the call
        // that reads it.
        Image copy(imaging::blurred_copy(Image(make_image(12, 5, 4, bytes)).get(), factor));
        ASSERT_TRUE(copy);
        EXPECT_EQ(bytes_of(copy.get()), bytes);
        CountingImage* image = counting_copy(bytes, 12, 5, 4);
        Image owner(image);
        const auto* array = image->array;
        EXPECT_TRUE(imaging::blur_in_place(image, factor));
        // uncache() is expected once even though the pixels come out the same; success is what
        // triggers it, not a difference in the bytes.
        EXPECT_EQ(image->uncached, 1);
        EXPECT_EQ(image->array, array);
        EXPECT_EQ(bytes_of(image), bytes);
    }
}

// Normalised weights sum to 1 apart from rounding error, and rounding to the nearest byte absorbs
// that. The value 255 checks that a sum slightly off does not wrap, and factor 50 sends both sides
// through the fallback length of 10.
TEST(Blur, ConstantImagesStayConstant) {
    for (const std::uint32_t factor : {2u, 4u, 7u, 50u}) {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 23 * 19; ++i) bytes.insert(bytes.end(), {77, 0, 255, 130});
        Image blurred(imaging::blurred_copy(Image(make_image(23, 19, 4, bytes)).get(), factor));
        ASSERT_TRUE(blurred);
        EXPECT_EQ(bytes_of(blurred.get()), bytes) << factor;
    }
}

// All four bytes of a pixel are equal on the way in, so alpha must equal the colours on the way
// out. The end values 2 and 253 are those of the three-byte case above, which rules out alpha
// being merely copied.
TEST(Blur, AlphaIsBlurredLikeTheColours) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t v = x < 8 ? 0 : 255;
            bytes.insert(bytes.end(), {v, v, v, v});
        }
    Image blurred(imaging::blurred_copy(Image(make_image(16, 16, 4, bytes)).get(), 4));
    ASSERT_TRUE(blurred);
    const auto out = bytes_of(blurred.get());
    for (std::size_t i = 0; i < out.size(); i += 4) ASSERT_EQ(out[i + 3], out[i]) << i;
    EXPECT_EQ(out[3], 2);
    EXPECT_EQ(out[15 * 4 + 3], 253);
}

TEST(Blur, InPlaceWritesTheBlurIntoTheImagesOwnArray) {
    const auto bytes = test_support::random_bytes(50 * 31 * 3, 5);
    // The expected result comes from a separate image, as the in-place call overwrites its own
    // source.
    Image reference_copy(imaging::blurred_copy(Image(make_image(50, 31, 3, bytes)).get(), 4));
    CountingImage* image = counting_copy(bytes, 50, 31, 3);
    Image owner(image);
    const auto* array = image->array;
    EXPECT_TRUE(imaging::blur_in_place(image, 4));
    // The array pointer must survive: the blur is copied back into the existing storage, and the
    // image is not given a new buffer.
    EXPECT_EQ(image->array, array);
    EXPECT_EQ(image->uncached, 1);
    EXPECT_EQ(bytes_of(image), bytes_of(reference_copy.get()));
    EXPECT_EQ(bytes_of(image), reference_blur(bytes, 50, 31, 3, 4));
}

TEST(Blur, Refusals) {
    EXPECT_EQ(imaging::blurred_copy(nullptr, 4), nullptr);
    EXPECT_FALSE(imaging::blur_in_place(nullptr, 4));
    Image empty(make_image(0, 6, 3, {}));
    EXPECT_EQ(imaging::blurred_copy(empty.get(), 4), nullptr);
    EXPECT_FALSE(imaging::blur_in_place(empty.get(), 4));
    // A depth the passes do not handle: refused, pixels untouched, no uncache().
    const auto bytes = test_support::random_bytes(20 * 20 * 5, 6);
    // Factor 4 turns 20 into 5, so passes would have to run, and they handle depths 3 and 4 only.
    // A same-size resize of depth 5 is a plain copy and does succeed.
    CountingImage* deep = counting_copy(bytes, 20, 20, 5);
    Image owner(deep);
    EXPECT_EQ(imaging::blurred_copy(deep, 4), nullptr);
    EXPECT_FALSE(imaging::blur_in_place(deep, 4));
    // A refusal has to come before any side effect on the image.
    EXPECT_EQ(deep->uncached, 0);
    EXPECT_EQ(bytes_of(deep), bytes);
}

}  // namespace
