// Convolution: the preset records, kernel set-up and release, the wrap-around filter against a
// plain per-pixel sum, the in-place twin, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using imaging::ConvolutionKernel;
using test_support::Bytes;
using test_support::bytes_of;
using test_support::CountingImage;
using test_support::Image;
using test_support::make_image;
using test_support::random_bytes;
using test_support::thread_counts;
using test_support::ThreadCount;

// Owns a preset record for the length of a test.
class Preset {
public:
    // The name is passed on unchecked, null included. An unknown name is expected to give a zeroed
    // record, not a null pointer, so the destructor has something to discard in either case.
    explicit Preset(const char* name) : kernel_(imaging::make_preset_kernel(name)) {}
    ~Preset() { imaging::discard_kernel(&kernel_); }
    // A copy would hold the same pointer and the record would be discarded twice. With copying
    // deleted there is no implicit move either, so an array of Preset has to be built straight
    // from temporaries, as the in-place test does.
    Preset(const Preset&) = delete;
    Preset& operator=(const Preset&) = delete;
    const ConvolutionKernel* get() const { return kernel_; }

private:
    ConvolutionKernel* kernel_;
};

// A kernel over weights the test owns (a hand-filled record).
ConvolutionKernel kernel_over(std::vector<float>& weights, int kw, int kh, float factor,
                              float bias) {
    // The record borrows the vector's storage: the vector must outlive it and must not be resized
    // while it is in use, and the record must not go to discard_kernel. The count is cast to a
    // byte, so kw * kh has to stay at 255 or below: 11 x 11 gives 121, while 16 x 16 would be
    // stored as 0.
    return ConvolutionKernel{std::uint8_t(kw), std::uint8_t(kh), factor, bias,
                             std::uint8_t(kw * kh), weights.data()};
}

// The filter written out per output byte: taps kernel column by kernel column, rows inside, the
// position wrapped with a true modulo, then factor, bias, limits and truncation.
Bytes reference_filter(const Bytes& src, int w, int h, int d, const ConvolutionKernel& k) {
    Bytes out(src.size());
    // The remainder in C++ takes the sign of the dividend, so -1 % 5 is -1. Adding n gives 4, and
    // the second remainder brings values that were already positive back under n. It also holds
    // several widths away: -5 on a width of 2 gives -1, then 1.
    auto wrap = [](long v, long n) { return ((v % n) + n) % n; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < d; ++c) {
                // The sum is kept in double and added in one fixed order. Floating-point addition
                // rounds at each step, so another order could move a result across a whole number
                // and change the truncated byte.
                double sum = 0;
                for (int kx = 0; kx < k.width; ++kx)
                    for (int ky = 0; ky < k.height; ++ky) {
                        // Integer division sets the anchor. A width of 3 reads x - 1 to x + 1,
                        // while an even width leans to the left: 2 reads x - 1 and x, and 4 reads
                        // x - 2 to x + 1.
                        const long sx = wrap(x - k.width / 2 + kx, w);
                        const long sy = wrap(y - k.height / 2 + ky, h);
                        // Weights are stored row by row although they are visited column by
                        // column, so the index is ky * width + kx. In a 3 x 3 kernel, column 1
                        // reads entries 1, 4 and 7.
                        sum += src[(sy * w + sx) * d + c] * double(k.weights[ky * k.width + kx]);
                    }
                double v = sum * double(k.factor) + double(k.bias);
                // A NaN fails both comparisons and would reach the cast below, where converting a
                // value outside the byte's range is undefined. It is therefore turned into 0 here,
                // and both limits are applied before the conversion.
                if (std::isnan(v) || v < 0) v = 0;
                if (v > 255) v = 255;
                out[(std::size_t(y) * w + x) * d + c] = std::uint8_t(v);
            }
    return out;
}

TEST(Convolution, PresetRecordsHoldTheirSizesFactorsAndWeights) {
    struct Case {
        const char* name;
        int size;
        float factor;
        std::vector<float> weights;
    };
    // The weight sums explain the flat results tested further down. blur adds up to 1.2 and 1.2 x
    // 0.8 = 0.96, so it darkens. blurmore adds up to 20 and 20 x 0.05 = 1, and both sharpen
    // kernels add up to 1, so these keep a flat area as it is.
    const Case cases[] = {
        {"blur", 3, 0.8f, {0, 0.2f, 0, 0.2f, 0.4f, 0.2f, 0, 0.2f, 0}},
        {"blurmore", 5, 0.05f,
         {0, 0, 1, 0, 0, 0, 1, 2, 1, 0, 1, 2, 4, 2, 1, 0, 1, 2, 1, 0, 0, 0, 1, 0, 0}},
        {"sharpen", 3, 1.0f, {0, -1, 0, -1, 5, -1, 0, -1, 0}},
        {"sharpenmore", 3, 1.0f, {-1, -1, -1, -1, 9, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        const Preset p(c.name);
        const ConvolutionKernel* k = p.get();
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->width, c.size) << c.name;
        EXPECT_EQ(k->height, c.size) << c.name;
        EXPECT_EQ(k->count, c.size * c.size) << c.name;
        EXPECT_EQ(k->factor, c.factor) << c.name;
        EXPECT_EQ(k->bias, 0.0f) << c.name;
        ASSERT_NE(k->weights, nullptr);
        // The comparison is exact, with no tolerance: the presets must hold the very floats that
        // these literals give. The vector is built from count entries, so a wrong count shows here
        // as well.
        EXPECT_EQ(std::vector<float>(k->weights, k->weights + k->count), c.weights) << c.name;
    }
}

TEST(Convolution, OnlyExactPresetNamesAreKnownAndTheZeroRecordIsRefused) {
    const Image image(make_image(3, 3, 3, Bytes(27, 100)));
    // Matching is by exact spelling: a capital, a trailing space or a space inside a name makes it
    // unknown, and a null name is treated the same way.
    const char* const names[] = {"Blur", "blur ", "SHARPEN", "sharpen more", "", "emboss", nullptr};
    for (const char* name : names) {
        const Preset p(name);
        const ConvolutionKernel* k = p.get();
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->width, 0);
        EXPECT_EQ(k->height, 0);
        EXPECT_EQ(k->count, 0);
        EXPECT_EQ(k->factor, 0.0f);
        EXPECT_EQ(k->bias, 0.0f);
        EXPECT_EQ(k->weights, nullptr);
        // The sizes are 0 and the weights null, so the record that an unknown name yields can be
        // handed on without a check and is turned down by the filter itself.
        EXPECT_EQ(imaging::convolve(image.get(), k), nullptr) << (name ? name : "null");
        EXPECT_FALSE(imaging::convolve_in_place(image.get(), k));
    }
}

TEST(Convolution, DiscardNullsThePointerAndIgnoresNull) {
    ConvolutionKernel* k = imaging::make_preset_kernel("blurmore");
    imaging::discard_kernel(&k);
    EXPECT_EQ(k, nullptr);
    // The pointer was set to null by the first call, so a second discard finds nothing to release.
    // The last call in this test passes no pointer variable at all.
    imaging::discard_kernel(&k);
    EXPECT_EQ(k, nullptr);
    imaging::discard_kernel(nullptr);
}

TEST(Convolution, InitKernelCopiesTheWeightsAndRefusesMoreThan255) {
    // The source array holds as many weights as the largest accepted kernel needs. Its first entry
    // differs from the rest, so a copy that starts at the wrong place is noticed.
    std::vector<float> weights(255, 0.5f);
    weights[0] = 3.0f;
    ConvolutionKernel k{};
    imaging::init_kernel(&k, 5, 3, 2.0f, -1.0f, weights.data());
    EXPECT_EQ(k.width, 5);
    EXPECT_EQ(k.height, 3);
    EXPECT_EQ(k.count, 15);
    EXPECT_EQ(k.factor, 2.0f);
    EXPECT_EQ(k.bias, -1.0f);
    ASSERT_NE(k.weights, nullptr);
    EXPECT_NE(k.weights, weights.data());
    // A 5 x 3 kernel takes the first 15 of the 255 weights; the address check above shows that
    // they are a copy.
    EXPECT_EQ(std::vector<float>(k.weights, k.weights + 15),
              std::vector<float>(weights.begin(), weights.begin() + 15));
    // The record is a local variable, so just its array is released, by hand. The next init_kernel
    // call then receives a record whose old pointer is no longer valid, and so has to overwrite
    // that pointer without freeing or reading it.
    delete[] k.weights;

    imaging::init_kernel(&k, 255, 1, 1.0f, 0.0f, weights.data());
    EXPECT_EQ(k.count, 255);
    delete[] k.weights;

    // No weights at all: the sizes are stored as given, with a null array.
    ConvolutionKernel empty{};
    imaging::init_kernel(&empty, 0, 200, 1.0f, 0.0f, weights.data());
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 200);
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.weights, nullptr);

    // Sizes past 255 weights (one of them wrapping to 0 in 32 bits), and a side its byte cannot
    // hold even with no weights (0 x 300 would read back as a height of 44), leave the record
    // alone.
    const std::uint32_t refused[][2] = {{16, 16}, {256, 1},  {1, 256},
                                        {0x80000000u, 2}, {0, 300}, {300, 0}};
    for (const auto& size : refused) {
        // The fields start with values that none of the calls asks for, so a write before the
        // refusal would show. The null array means there is nothing to release afterwards.
        ConvolutionKernel untouched{7, 7, 9.0f, 9.0f, 49, nullptr};
        imaging::init_kernel(&untouched, size[0], size[1], 1.0f, 0.0f, weights.data());
        EXPECT_EQ(untouched.width, 7);
        EXPECT_EQ(untouched.count, 49);
        EXPECT_EQ(untouched.factor, 9.0f);
        EXPECT_EQ(untouched.weights, nullptr);
    }
    // Null weights with a real size must not leave a count that promises weights. The record
    // starts zeroed, so these checks hold whether the call returns early or stores zeros.
    ConvolutionKernel fresh{};
    imaging::init_kernel(&fresh, 3, 3, 1.0f, 0.0f, nullptr);
    EXPECT_EQ(fresh.count, 0);
    EXPECT_EQ(fresh.weights, nullptr);
    imaging::init_kernel(nullptr, 3, 3, 1.0f, 0.0f, weights.data());
}

TEST(Convolution, FlatGreyUnderThePresets) {
    struct Case {
        const char* name;
        std::uint8_t in, out;
    };
    // On a flat image each tap reads the same value, so the result is the input times the weight
    // sum and the factor, then truncated: 255 x 0.96 = 244.8 gives 244, 10 gives 9.6 and then 9,
    // and 1 gives 0.96 and then 0.
    const Case cases[] = {{"blur", 100, 96},       {"blur", 255, 244},        {"blur", 10, 9},
                          {"blur", 1, 0},          {"blurmore", 100, 100},    {"sharpen", 100, 100},
                          {"sharpenmore", 100, 100}, {"blurmore", 255, 255}, {"sharpen", 0, 0}};
    for (const Case& c : cases)
        for (int d : {3, 4}) {
            const Preset p(c.name);
            const Image image(make_image(7, 6, d, Bytes(7 * 6 * d, c.in)));
            const Image out(imaging::convolve(image.get(), p.get()));
            ASSERT_TRUE(out);
            // The whole buffer is compared. Edge pixels must match the middle, which needs the
            // wrap-around, and at depth 4 the fourth channel is filtered like the other three.
            EXPECT_EQ(bytes_of(out.get()), Bytes(7 * 6 * d, c.out))
                << c.name << " on " << int(c.in) << " depth " << d;
        }
}

TEST(Convolution, ABrightCornerSpreadsIntoTheBottomRowAndRightColumn) {
    const int w = 5, h = 4;
    // With a single lit pixel, each output pixel shows the one weight that reaches it. The
    // diagonal neighbours stay at 0 because the corner weights of blur are 0.
    Bytes src(w * h * 3, 0);
    src[0] = src[1] = src[2] = 255;
    const Image image(make_image(w, h, 3, src));
    const Preset blur("blur");
    const Image out(imaging::convolve(image.get(), blur.get()));
    ASSERT_TRUE(out);
    // 255 x 0.4 x 0.8 = 81.6 on the pixel itself, 255 x 0.2 x 0.8 = 40.8 on its four neighbours,
    // two of which are across the edges.
    Bytes expected(w * h * 3, 0);
    auto set = [&](int x, int y, std::uint8_t v) {
        for (int k = 0; k < 3; ++k) expected[(y * w + x) * 3 + k] = v;
    };
    set(0, 0, 81);
    set(1, 0, 40);
    set(0, 1, 40);
    set(w - 1, 0, 40);
    set(0, h - 1, 40);
    EXPECT_EQ(bytes_of(out.get()), expected);
}

TEST(Convolution, SharpenOnAnIsolatedWhitePixelClampsBothWays) {
    const int w = 5, h = 5;
    Bytes src(w * h * 3, 0);
    // The lit pixel is at (2, 2), so its 3 x 3 neighbourhood stays inside the image and the
    // wrap-around plays no part here.
    for (int k = 0; k < 3; ++k) src[(2 * w + 2) * 3 + k] = 255;
    const Image image(make_image(w, h, 3, src));
    const Preset sharpen("sharpen");
    const Image out(imaging::convolve(image.get(), sharpen.get()));
    ASSERT_TRUE(out);
    EXPECT_EQ(bytes_of(out.get()), src);  // 1275 -> 255 in the centre, -255 -> 0 around it
}

TEST(Convolution, OnePixelImagesReadTheirOnePixelForEveryTap) {
    struct Case {
        const char* name;
        std::uint8_t in, out;
    };
    // On a 1 x 1 image each tap wraps to the same pixel, so the result is again the input times
    // the weight sum and the factor: blurmore on 33 gives 33 x 20 x 0.05 = 33.
    const Case cases[] = {{"sharpen", 77, 77}, {"sharpenmore", 200, 200}, {"blurmore", 33, 33},
                          {"blur", 100, 96},   {"blur", 255, 244},        {"blur", 10, 9}};
    for (const Case& c : cases) {
        const Preset p(c.name);
        const Image image(make_image(1, 1, 4, Bytes(4, c.in)));
        const Image out(imaging::convolve(image.get(), p.get()));
        ASSERT_TRUE(out);
        EXPECT_EQ(bytes_of(out.get()), Bytes(4, c.out)) << c.name << " " << int(c.in);
    }
}

struct RandomCase {
    int w, h, d, kw, kh;
};

TEST(Convolution, RandomImagesAndKernelsMatchThePlainSumOnAnyThreadCount) {
    // Odd and even sizes, single rows and columns, and kernels larger than the image in either
    // direction (still sampled at wrapped positions).
    const RandomCase cases[] = {{9, 7, 3, 3, 3},  {8, 6, 4, 5, 5},  {11, 5, 3, 2, 4},
                                {6, 9, 4, 7, 1},  {5, 5, 5, 1, 9},  {1, 8, 3, 3, 3},
                                {8, 1, 4, 3, 3},  {4, 3, 3, 15, 3}, {3, 4, 4, 5, 17},
                                {2, 2, 3, 11, 11}, {40, 23, 4, 1, 1}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> weight(-2.0f, 3.0f);
    std::uint32_t seed = 500;
    for (const RandomCase& c : cases) {
        // The vector is declared before the kernel record that borrows it, and both last until all
        // thread counts of this case have run.
        std::vector<float> weights(c.kw * c.kh);
        for (float& v : weights) v = weight(rng);
        const ConvolutionKernel k = kernel_over(weights, c.kw, c.kh, 0.3f, 12.5f);
        const Bytes src = random_bytes(std::size_t(c.w) * c.h * c.d, seed++);
        const Image image(make_image(c.w, c.h, c.d, src));
        // The plain sum is worked out once per case, outside the thread loop, so all thread counts
        // are held to one and the same result.
        const Bytes expected = reference_filter(src, c.w, c.h, c.d, k);
        for (int threads : thread_counts()) {
            const ThreadCount count(threads);
            const Image out(imaging::convolve(image.get(), &k));
            ASSERT_TRUE(out);
            EXPECT_EQ(out->w(), c.w);
            EXPECT_EQ(out->h(), c.h);
            EXPECT_EQ(out->d(), c.d);
            EXPECT_EQ(bytes_of(out.get()), expected)
                << c.w << "x" << c.h << "x" << c.d << " kernel " << c.kw << "x" << c.kh
                << " on " << threads;
        }
        EXPECT_EQ(bytes_of(image.get()), src);
    }
}

// Whole-number kernels (summed in integers where the processor's vector loops allow it) and the
// presets on single pixels, odd sizes, wide and tall images, with extreme factors and biases:
// the same bytes as the sum written out, wrap-around edges included.
TEST(Convolution, WholeNumberKernelsAndPresetsOverSizesFactorsAndBiases) {
    struct Sizes {
        int w, h, d;
    };
    const Sizes sizes[] = {{1, 1, 3}, {7, 5, 3}, {33, 9, 4}, {700, 3, 3}, {3, 400, 4}, {130, 17, 3}};
    struct Weights {
        int kw, kh;
        std::vector<float> weights;
    };
    std::vector<Weights> kernels = {{3, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0}},
                                    {3, 3, {-1, -1, -1, -1, 9, -1, -1, -1, -1}},
                                    {5, 5, {0, 0, 1, 0, 0, 0, 1, 2, 1, 0, 1, 2, 4, 2, 1, 0, 1, 2, 1, 0, 0, 0, 1, 0, 0}},
                                    {3, 3, {0, 0.2f, 0, 0.2f, 0.4f, 0.2f, 0, 0.2f, 0}},
                                    {1, 1, {128}},
                                    {2, 2, {100, -28, 0, 0}},
                                    {4, 1, {-64, 0, 0, -64}}};
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> whole(-12, 12);
    // The three rounds give kernels of 3 x 5, 5 x 3 and 7 x 1, with whole weights from -12 to 12.
    // Together with the seven above that makes ten kernels.
    for (int i = 0; i < 3; ++i) {
        Weights k{3 + 2 * i, 5 - 2 * i, {}};
        for (int t = 0; t < k.kw * k.kh; ++t) k.weights.push_back(float(whole(rng)));
        kernels.push_back(k);
    }
    // Each pair is a factor and a bias. With 1e30 and -1e30 a sum of 1 cancels to 0, a sum of 2
    // leaves 1e30 and gives 255, and a sum of 0 gives 0, so a difference of one in the sum swings
    // the whole byte.
    const float factors[][2] = {{1, 0}, {0.05f, 0}, {-1, 255}, {1e30f, -1e30f}, {0.5f, 0.75f}};
    // One thread: the loops under test are the same on any count (the test above holds that).
    const ThreadCount one(1);
    std::uint32_t seed = 700;
    for (const Sizes& z : sizes) {
        const Bytes src = random_bytes(std::size_t(z.w) * z.h * z.d, seed++);
        const Image image(make_image(z.w, z.h, z.d, src));
        for (Weights& kw : kernels)
            for (const auto& fb : factors) {
                const ConvolutionKernel k = kernel_over(kw.weights, kw.kw, kw.kh, fb[0], fb[1]);
                const Image out(imaging::convolve(image.get(), &k));
                ASSERT_TRUE(out);
                // ASSERT ends the test at the first mismatch; with 6 x 10 x 5 = 300 combinations,
                // one broken loop would otherwise print a great many byte arrays.
                ASSERT_EQ(bytes_of(out.get()), reference_filter(src, z.w, z.h, z.d, k))
                    << z.w << "x" << z.h << "x" << z.d << " kernel " << kw.kw << "x" << kw.kh
                    << " factor " << fb[0] << " bias " << fb[1];
            }
    }
}

TEST(Convolution, NotANumberBecomesZeroAndInfinityFull) {
    std::vector<float> nan_weight{std::numeric_limits<float>::quiet_NaN()};
    std::vector<float> huge_weight{std::numeric_limits<float>::infinity()};
    const ConvolutionKernel nan_kernel = kernel_over(nan_weight, 1, 1, 1.0f, 0.0f);
    const ConvolutionKernel inf_kernel = kernel_over(huge_weight, 1, 1, 1.0f, 0.0f);
    // The pixels start at 1 because 0 times infinity is NaN, which would give 0 where the infinite
    // weight is expected to give 255.
    const Image image(make_image(2, 1, 3, Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(bytes_of(Image(imaging::convolve(image.get(), &nan_kernel)).get()), Bytes(6, 0));
    EXPECT_EQ(bytes_of(Image(imaging::convolve(image.get(), &inf_kernel)).get()), Bytes(6, 255));
}

TEST(Convolution, InPlaceReadsTheStartingPixelsAndDoesNotUncache) {
    const Preset presets[] = {Preset("blur"), Preset("sharpenmore"), Preset("blurmore")};
    std::uint32_t seed = 900;
    for (const Preset& p : presets)
        for (int d : {3, 4})
            for (int threads : thread_counts()) {
                const ThreadCount count(threads);
                Bytes bytes = random_bytes(std::size_t(13) * 9 * d, seed++);
                const Image image(make_image(13, 9, d, bytes));
                // The filtered copy is made before the in-place call changes the bytes. A filter
                // that read neighbours it had already overwritten would differ from this copy.
                const Image copy(imaging::convolve(image.get(), p.get()));
                CountingImage target(bytes, 13, 9, d);
                EXPECT_TRUE(imaging::convolve_in_place(&target, p.get()));
                EXPECT_EQ(target.uncached, 0);
                // The target works directly on the bytes vector, so the vector itself holds the
                // in-place result.
                EXPECT_EQ(bytes, bytes_of(copy.get()));
            }
}

TEST(Convolution, Refusals) {
    const Preset blur("blur");
    std::vector<float> nine(9, 1.0f);
    const ConvolutionKernel good = kernel_over(nine, 3, 3, 1.0f, 0.0f);
    // Each record is wrong in one respect, so a refusal can be traced to a single check.
    const ConvolutionKernel bad_kernels[] = {
        {0, 3, 1.0f, 0.0f, 9, nine.data()}, {3, 0, 1.0f, 0.0f, 9, nine.data()},
        {3, 3, 1.0f, 0.0f, 0, nine.data()}, {3, 3, 1.0f, 0.0f, 9, nullptr},
        {3, 3, 1.0f, 0.0f, 8, nine.data()},  // fewer weights than the size needs
    };
    // The buffer has 48 bytes, more than the 4 x 3 x 3 = 36 that the largest image below
    // describes.
    Bytes bytes = random_bytes(4 * 3 * 4, 1);
    const Bytes before = bytes;
    CountingImage image(bytes, 4, 3, 3);
    CountingImage zero_width(bytes, 0, 3, 3), zero_height(bytes, 4, 0, 3);
    CountingImage shallow(bytes, 4, 3, 2), no_pixels(4, 3, 3);
    for (const ConvolutionKernel& k : bad_kernels) {
        EXPECT_EQ(imaging::convolve(&image, &k), nullptr);
        EXPECT_FALSE(imaging::convolve_in_place(&image, &k));
    }
    EXPECT_EQ(imaging::convolve(nullptr, &good), nullptr);
    EXPECT_FALSE(imaging::convolve_in_place(nullptr, &good));
    EXPECT_EQ(imaging::convolve(&image, nullptr), nullptr);
    EXPECT_FALSE(imaging::convolve_in_place(&image, nullptr));
    for (CountingImage* refused : {&zero_width, &zero_height, &shallow, &no_pixels}) {
        EXPECT_EQ(imaging::convolve(refused, blur.get()), nullptr);
        EXPECT_FALSE(imaging::convolve_in_place(refused, blur.get()));
        EXPECT_EQ(refused->uncached, 0);
    }
    // One buffer lies behind all the images that have pixels, so this comparison covers the
    // refused calls together: none of them may write before it has checked its arguments.
    EXPECT_EQ(bytes, before);
    EXPECT_EQ(image.uncached, 0);
}

}  // namespace
