// Reference digests: every public operation, run on seeded random images with fixed parameters,
// must give exactly the bytes recorded in tests/data/operation_digests.txt, at 1, 3 and 8 threads
// and at one thread per processor. The file was written by the unoptimised code, so any speed
// work that changes a single byte of any output, at any thread count, fails here. The entries of
// operations added later were recorded from the code that added them.
//
// Each case is one line in digest_cases(): a unique name and a function returning the output
// image (or raw buffer). To add an operation, add its line(s), then write the table again and
// check with `git diff` that only new lines appeared:
//
//   IMAGING_WRITE_DIGESTS=tests/data/operation_digests.txt ./build/tests/imaging_tests
//       --gtest_filter='OperationDigests.*'
//
// (run from the source directory; the table is computed on one thread and the other thread
// counts are still compared against it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using test_support::Bytes;
using test_support::Image;

// FNV-1a, 64 bits.
class Fnv1a {
public:
    // Each byte is mixed in by exclusive or before the multiplication, so the order of the bytes
    // counts. The product wraps modulo 2^64, as unsigned arithmetic does. With n at 0 the pointer
    // is not read, so an empty vector's data() may be passed.
    void add(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            hash_ ^= p[i];
            hash_ *= 0x100000001b3ULL;
        }
    }
    // The number is split by shifts, lowest byte first, so the digest of a shape does not depend
    // on the machine's byte order: 333 is added as 4D 01 00 00.
    void add_u32(std::uint32_t v) {
        const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                   std::uint8_t(v >> 24)};
        add(b, 4);
    }
    std::uint64_t value() const { return hash_; }

private:
    // This start value and the multiplier in add() are the standard constants of the 64-bit hash.
    // The recorded table depends on both.
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// What a case produced: its shape and bytes, or nothing (a refusal).
struct Output {
    // A default Output stands for a refusal. An empty image is something else: it is present, with
    // its own sizes and no bytes, and the two get different digests.
    bool present = false;
    std::uint32_t w = 0, h = 0, d = 0;
    Bytes bytes;
};

// Presence and shape go in before the bytes, so the same bytes arranged as 2 x 3 and as 3 x 2 give
// different digests. Changing the order or the set of fields makes the whole recorded table
// invalid.
std::uint64_t digest(const Output& out) {
    Fnv1a f;
    f.add_u32(out.present ? 1 : 0);
    f.add_u32(out.w);
    f.add_u32(out.h);
    f.add_u32(out.d);
    f.add(out.bytes.data(), out.bytes.size());
    return f.value();
}

// Takes over an image: its shape and bytes, then discards it. Null gives an absent output.
Output take(Fl_RGB_Image* image) {
    Output out;
    if (!image) return out;
    out.present = true;
    out.w = static_cast<std::uint32_t>(image->w());
    out.h = static_cast<std::uint32_t>(image->h());
    out.d = static_cast<std::uint32_t>(image->d());
    // An image without width or height keeps its shape in the output, but its pixels are not read.
    if (image->w() > 0 && image->h() > 0) out.bytes = test_support::bytes_of(image);
    // The discard clears the local parameter and not the caller's variable, which is left pointing
    // at a released image. Calling take() must therefore be the last use of that image.
    imaging::discard_image(&image);
    return out;
}

// The shape is taken as given and is not checked against the number of bytes, so callers may use
// it as a mere label for data that is not an image.
Output raw(Bytes bytes, std::uint32_t w, std::uint32_t h, std::uint32_t d) {
    Output out;
    out.present = true;
    out.w = w;
    out.h = h;
    out.d = d;
    out.bytes = std::move(bytes);
    return out;
}

// Seeded random source images; the seed is derived from the shape and a case-specific salt so
// that different cases see different pixels. The bytes are generated once per seed and kept (the
// generator, not the operations, took most of the test's time).
Fl_RGB_Image* source(int w, int h, int d, std::uint32_t salt = 0) {
    // The products wrap at 32 bits and are combined by exclusive or. Equal shape and salt give
    // equal pixels, which is what makes a case repeatable. Changing the formula changes the source
    // pixels and with them the recorded digests.
    const std::uint32_t seed = 0x9e3779b9u ^ (std::uint32_t(w) * 73856093u) ^
                               (std::uint32_t(h) * 19349663u) ^ (std::uint32_t(d) * 83492791u) ^
                               (salt * 2654435761u);
    const std::size_t n = std::size_t(w) * h * d;
    // The length is part of the key beside the seed: two shapes could meet on one seed, and the
    // stored block must still be the right size. The map is static and has no lock, so cases are
    // to be run one after another, as the tests here do.
    static std::map<std::pair<std::uint32_t, std::size_t>, Bytes> generated;
    auto it = generated.find({seed, n});
    if (it == generated.end())
        it = generated.emplace(std::make_pair(seed, n), test_support::random_bytes(n, seed)).first;
    // The stored bytes serve later runs too, so they must stay as generated. An in-place case asks
    // for its source again at each thread count and has to start from the same pixels.
    return test_support::make_image(w, h, d, it->second);
}

// Runs an in-place operation on a fresh random image and returns the image.
Output in_place(int w, int h, int d, std::uint32_t salt,
                const std::function<void(Fl_RGB_Image*)>& operation) {
    // The image is held by a plain pointer and released by take(), so the operation may change the
    // pixels but must not delete the image.
    Fl_RGB_Image* image = source(w, h, d, salt);
    operation(image);
    return take(image);
}

// A fresh random image with many anti-aliased lines drawn on it, end points up to 20 pixels
// outside every edge, colours random.
Output lines_on(int w, int h, int d, int count, std::uint32_t salt) {
    Fl_RGB_Image* image = source(w, h, d, salt);
    // The depth is not part of this seed. Images of 3 and 4 bytes per pixel therefore get the same
    // lines and colours and differ in their starting pixels.
    std::mt19937 rng(salt * 7919u + std::uint32_t(w * 31 + h));
    std::uniform_int_distribution<int> xs(-20, w + 20), ys(-20, h + 20);
    for (int i = 0; i < count; ++i) {
        // Declarators in one declaration are evaluated from left to right, so the four draws have
        // a fixed order. Written as arguments of the call below, their order would be left to the
        // compiler and the lines could change.
        const int x1 = xs(rng), y1 = ys(rng), x2 = xs(rng), y2 = ys(rng);
        imaging::draw_line_aa(image, x1, y1, x2, y2, static_cast<imaging::Rgba>(rng()));
    }
    return take(image);
}

// A random buffer of w x h x bpp with a random image composited onto it.
Output onto_buffer(bool subtract, bool worker, unsigned w, unsigned h, unsigned bpp, int sw,
                   int sh, int sd, int x, int y, float opacity, std::uint32_t salt) {
    // The buffer's seed involves the salt and bpp but not the width or height. The composited
    // image comes from source() with the same salt, so it is generated from a seed of its own.
    Bytes buffer = test_support::random_bytes(std::size_t(w) * h * bpp, salt * 31u + bpp);
    Image src(source(sw, sh, sd, salt));
    // The worker flag picks which pair of functions is exercised, and subtract picks one of that
    // pair. All four take the same arguments and change the buffer directly, so one return serves
    // them all.
    if (worker) {
        if (subtract)
            imaging::subtract_into_buffer(buffer.data(), w, h, bpp, src.get(), x, y, opacity);
        else
            imaging::blend_into_buffer(buffer.data(), w, h, bpp, src.get(), x, y, opacity);
    } else {
        if (subtract)
            imaging::subtract_image_from_buffer(buffer.data(), w, h, bpp, src.get(), x, y, opacity);
        else
            imaging::draw_image_on_buffer(buffer.data(), w, h, bpp, src.get(), x, y, opacity);
    }
    return raw(std::move(buffer), w, h, bpp);
}

// One ResizeEngine pass over a random block: rows (horizontal) or columns (vertical) of
// from samples each, resampled to to samples.
Output engine_pass(bool vertical, int kind, std::uint32_t lines, std::uint32_t from,
                   std::uint32_t to, int depth, int channel) {
    // The numbers follow the order of kKindNames, with 4 reaching the default branch. The case
    // names are built from that array, so a change of order here would file a result under another
    // filter's name.
    const std::unique_ptr<imaging::GenericFilter> filter = [&]() {
        switch (kind) {
            case 0: return std::unique_ptr<imaging::GenericFilter>(new imaging::BoxFilter);
            case 1: return std::unique_ptr<imaging::GenericFilter>(new imaging::BilinearFilter);
            case 2: return std::unique_ptr<imaging::GenericFilter>(new imaging::BicubicFilter);
            case 3: return std::unique_ptr<imaging::GenericFilter>(new imaging::Lanczos3Filter);
            default: return std::unique_ptr<imaging::GenericFilter>(new imaging::BSplineFilter);
        }
    }();
    // The engine is given a plain pointer to the filter. The filter is declared first and so
    // destroyed last, which keeps it alive as long as the engine.
    imaging::ResizeEngine engine(filter.get());
    // A channel of -1 leaves channel mode untouched; 0 and above switch it on for that channel.
    if (channel >= 0) engine.set_channel_mode(true, static_cast<std::uint8_t>(channel));
    const Bytes src = test_support::random_bytes(std::size_t(lines) * from * depth,
                                                 lines * 131u + from * 7u + to + kind);
    // The destination starts with a fixed value, so a byte that the pass does not write is the
    // same in each run and still counts in the digest. With uninitialised memory the result could
    // change from run to run.
    Bytes dst(std::size_t(lines) * to * depth, 0xA5);
    if (vertical)
        engine.vertical_pass(src.data(), lines, from, depth, dst.data(), to);
    else
        engine.horizontal_pass(src.data(), lines, from, depth, dst.data(), to);
    // The resampled side becomes the height for a vertical pass and the width for a horizontal
    // one. 300 columns going from 53 to 131 samples give 300 x 131, while 37 rows going from 53 to
    // 131 give 131 x 37.
    return vertical ? raw(std::move(dst), lines, to, depth) : raw(std::move(dst), to, lines, depth);
}

Output engine_scale(int kind, int w, int h, int d, std::uint32_t nw, std::uint32_t nh,
                    int channel) {
    // This is the same numbering as in engine_pass(); the two switches and kKindNames have to be
    // changed together.
    const std::unique_ptr<imaging::GenericFilter> filter = [&]() {
        switch (kind) {
            case 0: return std::unique_ptr<imaging::GenericFilter>(new imaging::BoxFilter);
            case 1: return std::unique_ptr<imaging::GenericFilter>(new imaging::BilinearFilter);
            case 2: return std::unique_ptr<imaging::GenericFilter>(new imaging::BicubicFilter);
            case 3: return std::unique_ptr<imaging::GenericFilter>(new imaging::Lanczos3Filter);
            default: return std::unique_ptr<imaging::GenericFilter>(new imaging::BSplineFilter);
        }
    }();
    imaging::ResizeEngine engine(filter.get());
    if (channel >= 0) engine.set_channel_mode(true, static_cast<std::uint8_t>(channel));
    Image src(source(w, h, d, 77));
    return take(engine.scale(src.get(), nw, nh));
}

// The trail's frame step on a random canvas: crop by width / 40, bicubic back to the canvas
// size, blur by 4 in place, darken 2 %, blend onto the canvas at 0.4.
Output trail_step(int w, int h) {
    Fl_RGB_Image* canvas = source(w, h, 3, 4242);
    // The margin is whole-number division: 1280 gives 32 and a crop of 1216 x 628, and 333 gives 8
    // and a crop of 317 x 201. Both crop shapes turn up again among the separate crop and rescale
    // cases, which helps to locate a difference in this chain.
    const std::uint32_t m = static_cast<std::uint32_t>(w) / 40;
    Image cropped(imaging::crop(canvas, m, m, w - 2 * m, h - 2 * m));
    Image trail(imaging::rescale(cropped.get(), w, h, imaging::ResizeFilterKind::Bicubic));
    imaging::blur_in_place(trail.get(), 4);
    imaging::adjust_brightness_in_place(trail.get(), -2.0);
    // The canvas is read by the crop and written here, so the blend has to come last. take() then
    // releases the canvas, while the two intermediate images are released by their owners.
    imaging::draw_image_on_image(canvas, trail.get(), 0, 0, 0.4f);
    return take(canvas);
}

// A fresh random image with one-pixel lines drawn on it: end points up to 20 pixels outside every
// edge, colours random with an alpha of 255 for every third line, 0 for every fifth, else random.
Output plain_lines_on(int w, int h, int d, int count, std::uint32_t salt) {
    Fl_RGB_Image* image = source(w, h, d, salt);
    std::mt19937 rng(salt * 7907u + std::uint32_t(w * 29 + h));
    std::uniform_int_distribution<int> xs(-20, w + 20), ys(-20, h + 20);
    for (int i = 0; i < count; ++i) {
        const int x1 = xs(rng), y1 = ys(rng), x2 = xs(rng), y2 = ys(rng);
        imaging::Rgba color = static_cast<imaging::Rgba>(rng());
        if (i % 3 == 0) color |= 0xFFu;
        else if (i % 5 == 0) color &= ~0xFFu;
        imaging::draw_line(image, x1, y1, x2, y2, color);
    }
    return take(image);
}

// A polygon filled on a fresh random image; the text printed on standard output is appended to
// the output's bytes.
Output polygon_on(int w, int h, int d, std::uint32_t salt,
                  const std::vector<imaging::PolygonVertex>& corners, std::uint32_t color) {
    Fl_RGB_Image* image = source(w, h, d, salt);
    // The capture encloses just the fill call and is ended before anything else runs, so the text
    // belongs to this polygon alone.
    testing::internal::CaptureStdout();
    imaging::fill_polygon(image, corners.data(), static_cast<std::uint32_t>(corners.size()), color);
    const std::string printed = testing::internal::GetCapturedStdout();
    Output out = take(image);
    // Adding the text to the bytes makes a changed, missing or additional message alter the
    // digest, just as a changed pixel would. The recorded width and height still describe the
    // image alone.
    out.bytes.insert(out.bytes.end(), printed.begin(), printed.end());
    return out;
}

// count corners at random positions up to margin pixels outside every edge.
std::vector<imaging::PolygonVertex> random_corners(int w, int h, int count, int margin,
                                                   std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> xs(-margin, w + margin), ys(-margin, h + margin);
    std::vector<imaging::PolygonVertex> corners;
    for (int i = 0; i < count; ++i) {
        // x is drawn in a statement of its own, ahead of y, which fixes the order in which the
        // generator is used. Nothing prevents repeated corners or crossing edges, and the fill has
        // to cope with both.
        const int x = xs(rng);
        corners.push_back({x, ys(rng)});
    }
    return corners;
}

// A map returned through an out pointer: present when the pointer was set, its length as the
// width. The map is deleted.
Output map_output(std::uint8_t* map, std::uint32_t length) {
    Output out;
    // A pointer that is still null means that no map was made, which counts as a refusal whatever
    // length came back.
    if (!map) return out;
    // The bytes are copied before the array is deleted. The caller's pointer is not usable after
    // this function, since the array was handed over to it.
    out = raw(Bytes(map, map + length), length, 1, 1);
    delete[] map;
    return out;
}

// A gradient made right after std::srand(seed), so that dithering draws the same numbers.
Output gradient(bool vertical, unsigned w, unsigned h, imaging::Rgba first, imaging::Rgba second,
                bool dither, unsigned seed) {
    // The generator behind std::rand is shared by the whole program, so it is seeded again right
    // before each gradient. Without this, the result would depend on which cases had run earlier
    // and on how many thread counts had been tried.
    std::srand(seed);
    return take(vertical ? imaging::make_vertical_gradient(w, h, first, second, dither)
                         : imaging::make_horizontal_gradient(w, h, first, second, dither));
}

// A kernel record's fields and weights as bytes.
Output kernel_output(const imaging::ConvolutionKernel* k) {
    // The layout is the three size bytes, factor, bias, a flag for the array and then the weights.
    // A 3 x 3 kernel gives 3 + 8 + 1 + 36 = 48 bytes, and a zeroed record gives 12.
    Bytes bytes = {k->width, k->height, k->count};
    const auto add_float = [&](float v) {
        // The float is taken byte by byte as it lies in memory, so even a change in its last bit,
        // or in the sign of a zero, alters the digest.
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
    };
    add_float(k->factor);
    add_float(k->bias);
    bytes.push_back(k->weights ? 1 : 0);
    // The flag is written first and the weights are read just when there is an array, so the
    // zeroed record of an unknown preset can be put through here too.
    if (k->weights)
        for (int i = 0; i < k->count; ++i) add_float(k->weights[i]);
    return raw(std::move(bytes), k->width, k->height, 1);
}

// A hand-made 3 x 5 kernel with negative weights, a factor and a bias (deleted by
// imaging::discard_kernel).
imaging::ConvolutionKernel* hand_made_kernel() {
    // The 15 weights match the 3 x 5 size below. init_kernel makes its own copy of them, so the
    // record stays usable after this local array is gone.
    const float weights[15] = {1, -2, 0.5f, 3, 0, -1, 0.25f, 4, -0.75f, 2, 1, 0, -3, 0.5f, 1.5f};
    auto* k = new imaging::ConvolutionKernel{};
    imaging::init_kernel(k, 3, 5, 0.3f, 12.5f, weights);
    return k;
}

// An image filtered with the preset of that name ("hand" is hand_made_kernel()), into a new image
// or in place.
Output convolved(const std::string& kernel_name, bool in_place_twin, int w, int h, int d,
                 std::uint32_t salt) {
    // Both branches give a record that this function owns and discards at the end. A name that is
    // no preset yields the zeroed record, so such a case records how the filter refuses it.
    imaging::ConvolutionKernel* kernel = kernel_name == "hand"
                                             ? hand_made_kernel()
                                             : imaging::make_preset_kernel(kernel_name.c_str());
    Output out;
    if (in_place_twin) {
        // A refusal looks different in the two modes. The copying form returns null and so gives
        // an absent output, while the in-place form still has its image to hand back.
        out = in_place(w, h, d, salt, [&](Fl_RGB_Image* im) { imaging::convolve_in_place(im, kernel); });
    } else {
        Image src(source(w, h, d, salt));
        out = take(imaging::convolve(src.get(), kernel));
    }
    imaging::discard_kernel(&kernel);
    return out;
}

// box_blur_buffer over a random w x h x d buffer; absent when refused.
Output box_blurred(std::uint32_t w, std::uint32_t h, std::uint32_t d, std::uint32_t n) {
    const Bytes src = test_support::random_bytes(std::size_t(w) * h * d, w * 31u + h * 7u + d + n);
    std::uint8_t* blurred = nullptr;
    // Returning here without a delete relies on a refused call having left the pointer null.
    if (!imaging::box_blur_buffer(&blurred, src.data(), w, h, d, n)) return Output();
    // The blurred buffer has no length of its own to ask for; it is read as being the size of the
    // source.
    Output out = raw(Bytes(blurred, blurred + src.size()), w, h, d);
    delete[] blurred;
    return out;
}

// The files of tests/data/bmp whose names end in ".bmp", sorted.
std::vector<std::string> bmp_files() {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(IMAGING_TEST_DATA_DIR) + "/bmp")) {
        const std::string name = entry.path().filename().string();
        // The length test comes first so that the subtraction cannot go below zero, and it leaves
        // out a file called just ".bmp". The comparison is case-sensitive.
        if (entry.is_regular_file() && name.size() > 4 && name.substr(name.size() - 4) == ".bmp")
            names.push_back(name);
    }
    // A directory is listed in no particular order, so sorting gives the cases the same order on
    // each machine.
    std::sort(names.begin(), names.end());
    return names;
}

// decode_bmp on the first `keep` bytes of a file (all of it when keep exceeds its size), copied
// into a buffer of exactly that size.
Output decoded(const std::string& name, std::size_t keep) {
    std::ifstream in(std::string(IMAGING_TEST_DATA_DIR) + "/bmp/" + name, std::ios::binary);
    // The extra parentheses around the first iterator keep this line from being read as the
    // declaration of a function.
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (keep < file.size()) file.resize(keep);
    // After resize() the vector may still hold the memory of the whole file. Asking it to shrink
    // lets a memory checker notice a decoder that reads past the cut, instead of it finding the
    // old bytes there.
    file.shrink_to_fit();
    return take(imaging::decode_bmp(file.data(), static_cast<std::uint32_t>(file.size())));
}

// draw_lines_aa with a list of count random lines on a fresh random image: most with end points
// up to 20 pixels outside every edge, every fourth with end points up to `far` pixels away.
Output batch_lines_on(int w, int h, int d, int count, int far, std::uint32_t salt) {
    Fl_RGB_Image* image = source(w, h, d, salt);
    std::mt19937 rng(salt * 6101u + std::uint32_t(w * 37 + h));
    std::uniform_int_distribution<int> xs(-20, w + 20), ys(-20, h + 20), fars(-far, far);
    std::vector<imaging::AaLine> lines;
    for (int i = 0; i < count; ++i) {
        imaging::AaLine line{};
        if (i % 4 == 3) {
            // The comma operator evaluates from left to right, so these draws happen in the
            // written order, as they do in the other branch.
            line.x1 = fars(rng), line.y1 = fars(rng), line.x2 = fars(rng), line.y2 = fars(rng);
        } else {
            line.x1 = xs(rng), line.y1 = ys(rng), line.x2 = xs(rng), line.y2 = ys(rng);
        }
        line.color = static_cast<imaging::Rgba>(rng());
        lines.push_back(line);
    }
    // With a count of 0 the vector's data() may be null and the length is 0; the empty-list cases
    // rely on the call accepting that.
    imaging::draw_lines_aa(image, lines.data(), lines.size());
    return take(image);
}

// run is called again for each thread count, so it must build all its inputs anew and give the
// same output each time. The name is the key in the recorded table. It must not contain white
// space, because the table is split there when it is read.
struct DigestCase {
    std::string name;
    std::function<Output()> run;
};

// These texts are part of the names in the recorded table, so another format would separate the
// cases from their digests.
std::string shape(int w, int h, int d) {
    return std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(d);
}

const char* const kKindNames[] = {"box", "bilinear", "bicubic", "lanczos3", "bspline"};

// Building the list runs no image operation; it just collects functions to be called later. They
// outlive this function's local variables, so the outer lambdas capture by value. The inner
// lambdas that capture by reference are used up before the case that holds them returns.
std::vector<DigestCase> digest_cases() {
    std::vector<DigestCase> cases;
    auto add = [&](std::string name, std::function<Output()> run) {
        cases.push_back({std::move(name), std::move(run)});
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Size {
        int w, h;
    };
    // Odd sizes on purpose: thread blocks, vector tails and row remainders all get exercised.
    const Size sizes[] = {{1, 1}, {2, 3}, {17, 9}, {64, 48}, {333, 217}};

    // ---- image buffers ----
    for (int d : {3, 4, 5}) {
        // The four bytes of the colour are all different, so a swapped channel changes the digest.
        add("create_filled/" + shape(333, 217, d),
            [=] { return take(imaging::create_filled_image(333, 217, d, 0x12345678u)); });
        add("create_filled/" + shape(1, 1, d),
            [=] { return take(imaging::create_filled_image(1, 1, d, 0xFEDCBA98u)); });
    }
    for (int d : {3, 4}) {
        add("crop/inside/" + shape(333, 217, d), [=] {
            Image src(source(333, 217, d));
            return take(imaging::crop(src.get(), 8, 8, 317, 201));
        });
        // 300 + 33 = 333 and 190 + 27 = 217, so this crop ends exactly at the bottom right corner,
        // the furthest it can reach.
        add("crop/corner/" + shape(333, 217, d), [=] {
            Image src(source(333, 217, d));
            return take(imaging::crop(src.get(), 300, 190, 33, 27));
        });
        add("crop/odd/" + shape(17, 9, d), [=] {
            Image src(source(17, 9, d));
            return take(imaging::crop(src.get(), 3, 1, 11, 7));
        });
        // The crop starts at the right edge, x = 17, with a width of 0, so there are no pixels to
        // copy.
        add("crop/empty/" + shape(17, 9, d), [=] {
            Image src(source(17, 9, d));
            return take(imaging::crop(src.get(), 17, 0, 0, 9));
        });
        add("crop/whole/" + shape(64, 48, d), [=] {
            Image src(source(64, 48, d));
            return take(imaging::crop(src.get(), 0, 0, 64, 48));
        });
        // 10 + 60 = 70 goes past the width of 64, although the height would fit.
        add("crop/refused/" + shape(64, 48, d), [=] {
            Image src(source(64, 48, d));
            return take(imaging::crop(src.get(), 10, 10, 60, 10));
        });
    }

    // ---- anti-aliased lines ----
    for (int d : {3, 4}) {
        add("draw_line_aa/many/" + shape(333, 217, d), [=] { return lines_on(333, 217, d, 300, 1); });
        add("draw_line_aa/many/" + shape(17, 9, d), [=] { return lines_on(17, 9, d, 40, 2); });
        add("draw_line_aa/fixed/" + shape(64, 48, d), [=] {
            return in_place(64, 48, d, 3, [](Fl_RGB_Image* im) {
                imaging::draw_line_aa(im, 0, 0, 63, 47, 0xFF8040FFu);    // diagonal
                imaging::draw_line_aa(im, 5, 40, 60, 37, 0x20E0A0FFu);   // shallow
                imaging::draw_line_aa(im, 30, -10, 33, 60, 0x0000FFFFu); // steep, clipped
                imaging::draw_line_aa(im, 10, 10, 10, 10, 0xFFFFFFFFu);  // a point
                imaging::draw_line_aa(im, -100, 20, 200, 21, 0x808080FFu);
                imaging::draw_line_aa(im, 63, 0, 0, 47, 0x102030FFu);    // right to left
            });
        });
    }

    // A few hundred lines in one list, a quarter of them with end points far outside.
    for (int d : {3, 4, 5}) {
        add("draw_lines_aa/many/" + shape(301, 199, d),
            [=] { return batch_lines_on(301, 199, d, 300, 100000, 4); });
        add("draw_lines_aa/many/" + shape(17, 9, d),
            [=] { return batch_lines_on(17, 9, d, 60, 5000, 5); });
    }
    for (int d : {3, 4}) {
        // End points reach a thousand million pixels either way, so the distance between two of
        // them can come close to the limit of a 32-bit int.
        add("draw_lines_aa/very_far/" + shape(64, 48, d),
            [=] { return batch_lines_on(64, 48, d, 200, 1000000000, 6); });
        add("draw_lines_aa/one_pixel/" + shape(1, 1, d),
            [=] { return batch_lines_on(1, 1, d, 50, 30, 7); });
        add("draw_lines_aa/empty_list/" + shape(64, 48, d),
            [=] { return batch_lines_on(64, 48, d, 0, 0, 8); });
        add("draw_lines_aa/fixed/" + shape(64, 48, d), [=] {
            return in_place(64, 48, d, 9, [](Fl_RGB_Image* im) {
                // The last two lines span 4,000,000,000 in one direction. That is more than a
                // 32-bit int can hold, so the drawing code has to take such a difference in a
                // wider type.
                const imaging::AaLine lines[] = {
                    {0, 0, 63, 47, 0xFF8040FFu},      {5, 40, 60, 37, 0x20E0A0FFu},
                    {30, -10, 33, 60, 0x0000FFFFu},   {10, 10, 10, 10, 0xFFFFFFFFu},
                    {-100, 20, 200, 21, 0x808080FFu}, {63, 0, 0, 47, 0x102030FFu},
                    {-2000000000, -5, 2000000000, 50, 0xC0FFEEFFu},
                    {31, -2000000000, 32, 2000000000, 0x11223344u},
                };
                imaging::draw_lines_aa(im, lines, sizeof lines / sizeof lines[0]);
            });
        });
    }

    // ---- compositing ----
    for (int dd : {3, 4}) {
        for (int sd : {3, 4}) {
            // The tag gives the destination's depth and then the source's. The four pairs cover
            // targets with and without a fourth byte, each with both kinds of source.
            const std::string pair = "d" + std::to_string(dd) + "s" + std::to_string(sd);
            struct Placement {
                const char* name;
                int sw, sh, x, y;
                float opacity;
            };
            // The image that goes over the edges starts at x = -37 and y = 170, so 121 - 37 = 84
            // columns and 217 - 170 = 47 rows of it are visible. The one beyond starts at 400,
            // past the width of 333, and covers nothing. The last three try opacities outside the
            // range 0 to 1 and one that is not a number.
            const Placement placements[] = {
                {"full_0.4", 333, 217, 0, 0, 0.4f},  {"full_1", 333, 217, 0, 0, 1.0f},
                {"inside_0.7", 100, 61, 13, 27, 0.7f}, {"over_edges", 121, 99, -37, 170, 0.55f},
                {"beyond", 50, 50, 400, 0, 0.5f},    {"nan", 64, 48, 5, 5, nan},
                {"above_1", 64, 48, 5, 5, 3.0f},     {"negative", 64, 48, 5, 5, -1.0f},
            };
            for (const Placement& p : placements) {
                // The outer capture copies the placement, because the array it comes from is gone
                // when the case runs. The inner lambda may use references, as in_place() calls it
                // before returning.
                add("draw_image_on_image/" + pair + "/" + p.name, [=] {
                    return in_place(333, 217, dd, 11, [&](Fl_RGB_Image* im) {
                        Image src(source(p.sw, p.sh, sd, 12));
                        imaging::draw_image_on_image(im, src.get(), p.x, p.y, p.opacity);
                    });
                });
                add("subtract_image_from_image/" + pair + "/" + p.name, [=] {
                    return in_place(333, 217, dd, 13, [&](Fl_RGB_Image* im) {
                        Image src(source(p.sw, p.sh, sd, 14));
                        imaging::subtract_image_from_image(im, src.get(), p.x, p.y, p.opacity);
                    });
                });
            }
            add("merge_images/plain/" + pair, [=] {
                Image a(source(64, 48, dd, 15)), b(source(40, 30, sd, 16));
                return take(imaging::merge_images(a.get(), b.get(), nullptr));
            });
            add("merge_images/placed/" + pair, [=] {
                Image a(source(64, 48, dd, 17)), b(source(40, 30, sd, 18));
                // A placement is filled in field by field and expand is left at its default here;
                // the next case sets it.
                imaging::MergePlacement pl;
                pl.x1 = 3;
                pl.y1 = -2;
                pl.x2 = 30;
                pl.y2 = 25;
                pl.alpha1 = 0.8f;
                pl.alpha2 = 0.35f;
                return take(imaging::merge_images(a.get(), b.get(), &pl));
            });
            add("merge_images/expanded/" + pair, [=] {
                // The first image covers x from -5 to 58 and y from 4 to 51, the second x from 10
                // to 79 and y from -7 to 22. Neither contains the other, so expanding has
                // something to do on more than one side.
                Image a(source(64, 48, dd, 19)), b(source(70, 30, sd, 20));
                imaging::MergePlacement pl;
                pl.x1 = -5;
                pl.y1 = 4;
                pl.x2 = 10;
                pl.y2 = -7;
                pl.alpha1 = 0.9f;
                pl.alpha2 = 0.6f;
                pl.expand = true;
                return take(imaging::merge_images(a.get(), b.get(), &pl));
            });
            add("subtract_images/" + pair, [=] {
                Image a(source(64, 48, dd, 21)), b(source(40, 30, sd, 22));
                return take(imaging::subtract_images(a.get(), b.get(), 12, -3, 0.65f));
            });
        }
    }
    // An image onto itself at an offset: the source of a row overlaps its destination.
    for (int dx : {-5, -1, 1, 11}) {
        for (int dy : {-1, 0, 2}) {
            const std::string at = std::to_string(dx) + "," + std::to_string(dy);
            add("draw_image_on_image/self/" + at, [=] {
                // The result depends on whether an overlapping pixel is read before or after it is
                // written. The offsets go both ways along the row, and a dy of 0 puts source and
                // destination in the same row, so the order has to be right in each direction.
                return in_place(97, 53, 3, 27, [&](Fl_RGB_Image* im) {
                    imaging::draw_image_on_image(im, im, dx, dy, 0.4f);
                });
            });
            add("subtract_image_from_image/self/" + at, [=] {
                return in_place(97, 53, 3, 28, [&](Fl_RGB_Image* im) {
                    imaging::subtract_image_from_image(im, im, dx, dy, 0.3f);
                });
            });
        }
    }
    for (unsigned bpp : {3u, 4u, 5u}) {
        for (int sd : {3, 4}) {
            const std::string tag = "bpp" + std::to_string(bpp) + "s" + std::to_string(sd);
            // At (-3, 4) the 90 x 60 image sticks out to the left and at the bottom of the 97 x 53
            // buffer, so both the source and the destination start have to be clipped.
            add("draw_image_on_buffer/" + tag,
                [=] { return onto_buffer(false, false, 97, 53, bpp, 90, 60, sd, -3, 4, 0.4f, 23); });
            add("subtract_image_from_buffer/" + tag,
                [=] { return onto_buffer(true, false, 97, 53, bpp, 90, 60, sd, 6, -2, 0.3f, 24); });
            // The image is exactly the size of the buffer, so this blend covers all of it. The
            // subtraction below is placed at (20, 10) and runs past the bottom, since 10 + 70 = 80
            // is more than 53.
            add("blend_into_buffer/" + tag,
                [=] { return onto_buffer(false, true, 97, 53, bpp, 97, 53, sd, 0, 0, 0.4f, 25); });
            add("subtract_into_buffer/" + tag,
                [=] { return onto_buffer(true, true, 97, 53, bpp, 50, 70, sd, 20, 10, 0.8f, 26); });
        }
    }

    // ---- tone curves ----
    for (const Size& s : sizes) {
        for (int d : {3, 4}) {
            const std::string sh = shape(s.w, s.h, d);
            const int w = s.w, h = s.h;
            add("apply_lookup_table/table/" + sh, [=] {
                imaging::ToneTable t;
                // The step of 37 is odd, so the 256 entries are all different and a wrong lookup
                // cannot give the right byte by chance. Entry 0 is 11, and entry 7 is 259 + 11 =
                // 270, which the mask turns into 14.
                for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>((i * 37 + 11) & 255);
                Image src(source(w, h, d, 30));
                return take(imaging::apply_lookup_table(src.get(), &t));
            });
            add("apply_lookup_table_in_place/bytes/" + sh, [=] {
                // This case passes the table as a plain pointer to 256 bytes, one for each
                // possible pixel value, where the case above passes a ToneTable.
                Bytes t = test_support::random_bytes(256, 31);
                return in_place(w, h, d, 32, [&](Fl_RGB_Image* im) {
                    imaging::apply_lookup_table_in_place(im, t.data());
                });
            });
            add("adjust_brightness_in_place/-2/" + sh, [=] {
                return in_place(w, h, d, 33, [](Fl_RGB_Image* im) {
                    imaging::adjust_brightness_in_place(im, -2.0);
                });
            });
            add("adjust_brightness/35/" + sh, [=] {
                Image src(source(w, h, d, 34));
                return take(imaging::adjust_brightness(src.get(), 35.0));
            });
            add("adjust_gamma/2.2/" + sh, [=] {
                Image src(source(w, h, d, 35));
                return take(imaging::adjust_gamma(src.get(), 2.2));
            });
            add("adjust_gamma_in_place/0.45/" + sh, [=] {
                return in_place(w, h, d, 36,
                                [](Fl_RGB_Image* im) { imaging::adjust_gamma_in_place(im, 0.45); });
            });
            add("adjust_contrast/-40/" + sh, [=] {
                Image src(source(w, h, d, 37));
                return take(imaging::adjust_contrast(src.get(), -40.0));
            });
            add("adjust_contrast_in_place/60/" + sh, [=] {
                return in_place(w, h, d, 38, [](Fl_RGB_Image* im) {
                    imaging::adjust_contrast_in_place(im, 60.0);
                });
            });
            add("invert/" + sh, [=] {
                Image src(source(w, h, d, 39));
                return take(imaging::invert(src.get()));
            });
            add("invert_in_place/" + sh, [=] {
                return in_place(w, h, d, 40, [](Fl_RGB_Image* im) { imaging::invert_in_place(im); });
            });
        }
    }
    add("adjust_gamma/negative/" + shape(17, 9, 3), [] {
        Image src(source(17, 9, 3, 41));
        return take(imaging::adjust_gamma(src.get(), -1.0));
    });
    add("adjust_brightness/-100/" + shape(17, 9, 4), [] {
        Image src(source(17, 9, 4, 42));
        return take(imaging::adjust_brightness(src.get(), -100.0));
    });
    add("apply_lookup_table/depth5/" + shape(17, 9, 5), [] {
        Bytes t = test_support::random_bytes(256, 43);
        Image src(source(17, 9, 5, 44));
        return take(imaging::apply_lookup_table(src.get(), t.data()));
    });

    // ---- rescale, blur ----
    struct Resize {
        const char* name;
        int w, h;
        std::uint32_t nw, nh;
    };
    // Most of the entries change both sides, some of them in opposite directions. Two change a
    // single side, where one of the passes has no work to do. The entry called zoom has the sizes
    // that trail_step(1280, 692) uses.
    const Resize resizes[] = {
        {"up", 97, 61, 250, 173},       {"down", 333, 217, 101, 67},
        {"wider_shorter", 64, 48, 150, 20}, {"narrower_taller", 64, 48, 21, 130},
        {"width_only", 64, 48, 129, 48}, {"height_only", 64, 48, 64, 17},
        {"to_one", 17, 9, 1, 1},         {"from_one", 1, 1, 7, 5},
        {"zoom", 1216, 628, 1280, 692},  {"shrink4", 1280, 692, 320, 173},
    };
    for (std::uint32_t kind = 0; kind < 5; ++kind) {
        for (const Resize& r : resizes) {
            for (int d : {3, 4}) {
                add(std::string("rescale/") + kKindNames[kind] + "/" + r.name + "/" +
                        shape(r.w, r.h, d),
                    [=] {
                        // Each filter gets a salt of its own, so the five work on different
                        // pixels, while resizes of one shape with the same filter and depth share
                        // a source.
                        Image src(source(r.w, r.h, d, 50 + kind));
                        return take(imaging::rescale(src.get(), r.nw, r.nh, kind));
                    });
            }
        }
    }
    // This calls the form that takes the enum; the loop above passes plain numbers.
    add("rescale/enum/bicubic/" + shape(64, 48, 3), [] {
        Image src(source(64, 48, 3, 60));
        return take(imaging::rescale(src.get(), 90, 33, imaging::ResizeFilterKind::Bicubic));
    });
    add("rescale/same_size/" + shape(17, 9, 4), [] {
        Image src(source(17, 9, 4, 61));
        return take(imaging::rescale(src.get(), 17, 9, 2u));
    });
    // Accepted kinds run from 0 to 4, so 5 is the first number past them and the recorded output
    // is an absent one.
    add("rescale/refused_kind/" + shape(17, 9, 3), [] {
        Image src(source(17, 9, 3, 62));
        return take(imaging::rescale(src.get(), 20, 20, 5u));
    });
    for (const Size& s : sizes) {
        for (int d : {3, 4}) {
            const int w = s.w, h = s.h;
            // The salt includes the factor, so the four copies are made from different pixels. On
            // the smallest images the factors 2, 4 and 7 exceed the width, the height or both.
            for (std::uint32_t factor : {0u, 2u, 4u, 7u}) {
                add("blurred_copy/" + std::to_string(factor) + "/" + shape(w, h, d), [=] {
                    Image src(source(w, h, d, 70 + factor));
                    return take(imaging::blurred_copy(src.get(), factor));
                });
            }
            add("blur_in_place/4/" + shape(w, h, d), [=] {
                return in_place(w, h, d, 75, [](Fl_RGB_Image* im) { imaging::blur_in_place(im, 4); });
            });
        }
    }
    // This is the size at which trail_step() blurs in the larger of its two cases, far above the
    // sizes in the loop.
    add("blur_in_place/4/" + shape(1280, 692, 3),
        [] { return in_place(1280, 692, 3, 76, [](Fl_RGB_Image* im) { imaging::blur_in_place(im, 4); }); });

    // ---- resize engine ----
    for (int kind = 0; kind < 5; ++kind) {
        for (int d : {3, 4}) {
            const std::string k = std::string(kKindNames[kind]) + "/d" + std::to_string(d);
            // The arguments after the kind are the number of lines, the samples in each and the
            // samples wanted. The line counts 37 and 300 are kept while the samples go up to 131
            // or down to 29.
            add("engine/horizontal/up/" + k, [=] { return engine_pass(false, kind, 37, 53, 131, d, -1); });
            add("engine/horizontal/down/" + k, [=] { return engine_pass(false, kind, 37, 131, 29, d, -1); });
            add("engine/vertical/up/" + k, [=] { return engine_pass(true, kind, 300, 53, 131, d, -1); });
            add("engine/vertical/down/" + k, [=] { return engine_pass(true, kind, 300, 131, 29, d, -1); });
            add("engine/vertical/wide/" + k, [=] { return engine_pass(true, kind, 1216, 100, 111, d, -1); });
            // Width and height change in opposite directions: 97 x 61 becomes 140 x 40 here and 60
            // x 90 in the next case, so each scale both enlarges and reduces.
            add("engine/scale/" + k, [=] { return engine_scale(kind, 97, 61, d, 140, 40, -1); });
            add("engine/scale/channel2/" + k, [=] { return engine_scale(kind, 97, 61, d, 60, 90, 2); });
        }
        add("engine/horizontal/channel3/" + std::string(kKindNames[kind]),
            [=] { return engine_pass(false, kind, 20, 40, 77, 4, 3); });
        add("engine/vertical/channel1/" + std::string(kKindNames[kind]),
            [=] { return engine_pass(true, kind, 77, 40, 23, 3, 1); });
    }

    // ---- plain lines and polygon fill ----
    for (int d : {3, 4, 5}) {
        add("draw_line/many/" + shape(301, 199, d), [=] { return plain_lines_on(301, 199, d, 300, 101); });
        add("draw_line/many/" + shape(17, 9, d), [=] { return plain_lines_on(17, 9, d, 40, 102); });
    }
    for (int d : {3, 4}) {
        add("draw_line/fixed/" + shape(64, 48, d), [=] {
            return in_place(64, 48, d, 103, [](Fl_RGB_Image* im) {
                // These colours go through several alphas: 255, roughly a half, 1, and 0 at the
                // end of the list. The line along y = 47 runs on the last row of the image, and
                // those with ends thousands of pixels away have to be clipped.
                imaging::draw_line(im, 0, 0, 63, 47, 0xFF8040FFu);      // diagonal, opaque
                imaging::draw_line(im, 5, 40, 60, 37, 0x20E0A080u);     // shallow, half
                imaging::draw_line(im, 30, -10, 33, 60, 0x0000FF01u);   // steep, clipped
                imaging::draw_line(im, 10, 10, 10, 10, 0xFFFFFFFFu);    // a point
                imaging::draw_line(im, -5000, 20, 5000, 21, 0x808080C0u);
                imaging::draw_line(im, 63, 0, 0, 47, 0x10203000u);      // alpha 0
                imaging::draw_line(im, 0, 47, 63, 47, 0xABCDEF7Fu);     // bottom row
                imaging::draw_line(im, 20, -3000, 40, 3000, 0x445566FFu);
            });
        });
        add("draw_line/one_pixel/" + shape(1, 1, d), [=] { return plain_lines_on(1, 1, d, 20, 104); });
    }
    {
        using V = imaging::PolygonVertex;
        struct Polygon {
            const char* name;
            std::vector<V> corners;
        };
        // The shapes are chosen for awkward geometry. flat_edges has two horizontal edges at the
        // top and bottom and repeats the corner (200, 30), which makes an edge of no length. star
        // crosses itself, thin is one pixel wide at its top, and two_corners encloses no area.
        const std::vector<Polygon> polygons = {
            {"triangle", {{10, 5}, {150, 40}, {60, 180}}},
            {"concave", {{20, 20}, {250, 20}, {140, 90}, {250, 170}, {20, 170}, {80, 95}}},
            {"star", {{150, 5}, {210, 190}, {50, 75}, {250, 75}, {90, 190}}},
            {"clipped", {{-60, -40}, {400, 30}, {250, 260}, {-20, 150}}},
            {"flat_edges", {{30, 30}, {200, 30}, {200, 30}, {200, 120}, {100, 120}, {30, 120}}},
            {"far", {{-1000000, -1000000}, {1000000, 50}, {40, 1000000}}},
            {"thin", {{100, 0}, {101, 0}, {101, 198}}},
            {"random24", random_corners(301, 199, 24, 30, 105)},
            {"random200", random_corners(301, 199, 200, 10, 106)},
            {"two_corners", {{0, 0}, {300, 198}}},
        };
        for (const Polygon& p : polygons) {
            for (int d : {3, 4}) {
                add(std::string("fill_polygon/") + p.name + "/" + shape(301, 199, d), [=] {
                    // Adding the depth changes the lowest byte of the colour to 3 or 4, so the two
                    // variants differ in more than their image.
                    return polygon_on(301, 199, d, 107, p.corners, 0x3366CC00u + d);
                });
            }
        }
        add("fill_polygon/small/" + shape(17, 9, 3),
            [] { return polygon_on(17, 9, 3, 108, random_corners(17, 9, 9, 4, 109), 0xFFEEDDCCu); });
        add("fill_polygon/depth5/" + shape(64, 48, 5),
            [] { return polygon_on(64, 48, 5, 110, random_corners(64, 48, 12, 8, 111), 0x12345678u); });
    }

    // ---- alpha channel ----
    const Size alpha_sizes[] = {{1, 1}, {2, 3}, {17, 9}, {301, 199}};
    for (const Size& s : alpha_sizes) {
        for (int d : {3, 4, 5}) {
            const int w = s.w, h = s.h;
            const std::string sh = shape(w, h, d);
            for (float factor : {1.0f, 0.6f, 0.0f, 2.5f, nan}) {
                std::ostringstream text;
                // The default format gives 0.6 and 2.5 without trailing zeros. The text is part of
                // the name, so another format would leave these cases without a recorded digest.
                text << factor;
                const std::string f = text.str();
                add("extract_alpha_map/" + f + "/" + sh, [=] {
                    Image src(source(w, h, d, 120));
                    // The pointer starts as null so that a refusal can be told from a map. The
                    // call is finished before map_output() is reached: as arguments of one call,
                    // the pointer might be read before it was set.
                    std::uint8_t* map = nullptr;
                    const std::uint32_t n = imaging::extract_alpha_map(&map, src.get(), factor);
                    return map_output(map, n);
                });
                add("add_alpha_channel/" + f + "/" + sh, [=] {
                    Image src(source(w, h, d, 121));
                    return take(imaging::add_alpha_channel(src.get(), factor));
                });
                add("scale_alpha/" + f + "/" + sh, [=] {
                    return in_place(w, h, d, 122, [=](Fl_RGB_Image* im) { imaging::scale_alpha(im, factor); });
                });
            }
            add("apply_alpha_map/map/" + sh, [=] {
                Image src(source(w, h, d, 123));
                const Bytes map = test_support::random_bytes(std::size_t(w) * h, 124);
                return take(imaging::apply_alpha_map(src.get(), map.data(), w * h));
            });
            // The array itself is complete and just the stated length is one short, so the case
            // records what the length argument does. For the 1 x 1 image the stated length is 0.
            add("apply_alpha_map/short_map/" + sh, [=] {
                Image src(source(w, h, d, 125));
                const Bytes map = test_support::random_bytes(std::size_t(w) * h, 126);
                return take(imaging::apply_alpha_map(src.get(), map.data(), w * h - 1));
            });
            add("apply_alpha_map/no_map/" + sh, [=] {
                Image src(source(w, h, d, 127));
                return take(imaging::apply_alpha_map(src.get(), nullptr, w * h));
            });
        }
    }
    struct MapSize {
        unsigned w, h;
        std::uint8_t level;
    };
    // The last two sizes have no area. Width and height are 0 in turn, so neither can be
    // overlooked.
    for (const MapSize& m : {MapSize{1, 1, 255}, MapSize{17, 9, 200}, MapSize{301, 199, 7},
                             MapSize{0, 5, 9}, MapSize{5, 0, 9}}) {
        add("make_alpha_map/" + std::to_string(m.level) + "/" + std::to_string(m.w) + "x" +
                std::to_string(m.h),
            [=] {
                std::uint8_t* map = nullptr;
                const std::uint32_t n = imaging::make_alpha_map(&map, m.w, m.h, m.level);
                return map_output(map, n);
            });
    }

    // ---- gradients ----
    struct Gradient {
        const char* name;
        unsigned w, h;
        imaging::Rgba first, second;
        bool dither;
    };
    // The list runs from ordinary sizes to the extremes: a single pixel, where there is no
    // distance between the first and the last colour, a single column, and sizes of 0. Dithered
    // entries lie on both sides of 256 rows and on 256 itself.
    const Gradient gradients[] = {
        {"rgb", 301, 199, 0xFF204000u, 0x10E0FF7Fu, false},
        {"rgba", 301, 199, 0xFF2040FFu, 0x10E0FF01u, false},
        {"rgb_small", 17, 9, 0x00000000u, 0xFFFFFF00u, false},
        {"one", 1, 1, 0x80808080u, 0x40404040u, false},
        {"short_dither", 64, 200, 0xFF0000FFu, 0x0000FFFFu, true},
        {"dither_rgb", 61, 256, 0xF0A05000u, 0x3060C0FFu, true},
        {"dither_rgba", 37, 300, 0xFFFFFFFFu, 0x204060A0u, true},
        {"dither_one_column", 1, 400, 0x000000FFu, 0xFFFFFFFFu, true},
        {"no_width", 0, 300, 0xFFFFFFFFu, 0x00000000u, true},
        {"no_height", 300, 0, 0xFFFFFFFFu, 0x00000000u, false},
    };
    for (const Gradient& g : gradients) {
        for (bool vertical : {true, false}) {
            // Both directions get the same sizes, colours and seed, so a vertical and a horizontal
            // entry of one name differ in the direction alone.
            add(std::string(vertical ? "make_vertical_gradient/" : "make_horizontal_gradient/") +
                    g.name + "/" + std::to_string(g.w) + "x" + std::to_string(g.h),
                [=] { return gradient(vertical, g.w, g.h, g.first, g.second, g.dither, 2024u); });
        }
    }

    // ---- geometric transforms ----
    const Size transform_sizes[] = {{1, 1}, {2, 3}, {17, 9}, {64, 48}, {301, 199}};
    for (const Size& s : transform_sizes) {
        for (int d : {3, 4, 5}) {
            const int w = s.w, h = s.h;
            const std::string sh = shape(w, h, d);
            add("flip_vertical/" + sh, [=] {
                Image src(source(w, h, d, 130));
                return take(imaging::flip_vertical(src.get()));
            });
            add("flip_vertical_in_place/" + sh, [=] {
                return in_place(w, h, d, 131, [](Fl_RGB_Image* im) { imaging::flip_vertical_in_place(im); });
            });
            add("flip_horizontal/" + sh, [=] {
                Image src(source(w, h, d, 132));
                return take(imaging::flip_horizontal(src.get()));
            });
            add("flip_horizontal_in_place/" + sh, [=] {
                return in_place(w, h, d, 133, [](Fl_RGB_Image* im) { imaging::flip_horizontal_in_place(im); });
            });
            add("rotate_90_clockwise/" + sh, [=] {
                Image src(source(w, h, d, 134));
                return take(imaging::rotate_90_clockwise(src.get()));
            });
            add("rotate_180/" + sh, [=] {
                Image src(source(w, h, d, 135));
                return take(imaging::rotate_180(src.get()));
            });
            add("rotate_90_counterclockwise/" + sh, [=] {
                Image src(source(w, h, d, 136));
                return take(imaging::rotate_90_counterclockwise(src.get()));
            });
        }
        for (int d : {3, 4}) {
            const int w = s.w, h = s.h;
            // The angles include no turn, quarter and half turns, ones that fit no pixel grid,
            // negative ones, and 400, which is 40 past a full turn.
            for (float angle : {0.0f, 45.0f, -90.0f, 30.5f, 90.0f, 180.0f, -137.75f, 400.0f}) {
                std::ostringstream a;
                a << angle;
                add("rotate/" + a.str() + "/" + shape(w, h, d), [=] {
                    Image src(source(w, h, d, 137));
                    return take(imaging::rotate(src.get(), angle));
                });
            }
        }
    }
    add("rotate/nan/" + shape(17, 9, 3), [=] {
        Image src(source(17, 9, 3, 138));
        return take(imaging::rotate(src.get(), nan));
    });
    add("rotate/infinite/" + shape(17, 9, 4), [] {
        Image src(source(17, 9, 4, 139));
        return take(imaging::rotate(src.get(), std::numeric_limits<float>::infinity()));
    });
    add("rotate/depth5/" + shape(17, 9, 5), [] {
        Image src(source(17, 9, 5, 140));
        return take(imaging::rotate(src.get(), 30.5f));
    });
    add("min_max_of_four", [=] {
        // A comparison with NaN is false, so the result depends on where the NaN stands and in
        // which order the values are compared; it is therefore tried in each of the four places.
        // The zeros of both signs compare as equal but differ in their bytes, which is what the
        // digest sees.
        const float quads[][4] = {{1, 2, 3, 4},     {4, 3, 2, 1},       {-0.0f, 0.0f, 0.0f, -0.0f},
                                  {2, -7.5f, 9, 0}, {nan, 1, 2, 3},     {1, nan, 2, 3},
                                  {1, 2, nan, 3},   {1, 2, 3, nan},     {5, 5, 5, 5}};
        Bytes bytes;
        for (const auto& q : quads) {
            for (float v : {imaging::min_of_four(q[0], q[1], q[2], q[3]),
                            imaging::max_of_four(q[0], q[1], q[2], q[3])}) {
                const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
                bytes.insert(bytes.end(), p, p + sizeof v);
            }
        }
        // The shape accounts for all the bytes: two floats for each of nine rows, at four bytes
        // each, make 72.
        return raw(std::move(bytes), 2, 9, 4);
    });

    // ---- convolution ----
    for (const char* name : {"blur", "blurmore", "sharpen", "sharpenmore", "emboss"})
        add(std::string("make_preset_kernel/") + name, [=] {
            // The lambda captures the pointer and not a copy of the text. That holds because the
            // names are string literals, which last as long as the program.
            imaging::ConvolutionKernel* k = imaging::make_preset_kernel(name);
            Output out = kernel_output(k);
            imaging::discard_kernel(&k);
            return out;
        });
    add("init_kernel/hand", [] {
        imaging::ConvolutionKernel* k = hand_made_kernel();
        Output out = kernel_output(k);
        imaging::discard_kernel(&k);
        return out;
    });
    // Sizes smaller than the kernels too: the wrap-around visits pixels several times.
    const Size convolution_sizes[] = {{1, 1}, {2, 3}, {3, 2}, {4, 1}, {17, 9}, {64, 48}, {301, 199}};
    for (const char* name : {"blur", "blurmore", "sharpen", "sharpenmore", "hand", "emboss"}) {
        for (const Size& s : convolution_sizes) {
            for (int d : {3, 4, 5}) {
                // At depth 5 the sizes above 64 x 48 = 3072 pixels are skipped, which here leaves
                // out just 301 x 199.
                if (d == 5 && s.w * s.h > 64 * 48) continue;
                const int w = s.w, h = s.h;
                const std::string tail = std::string(name) + "/" + shape(w, h, d);
                // The copying and the in-place case have different salts, so their digests are not
                // expected to agree with each other. That the two forms match is checked in the
                // convolution tests.
                add("convolve/" + tail, [=] { return convolved(name, false, w, h, d, 150); });
                add("convolve_in_place/" + tail, [=] { return convolved(name, true, w, h, d, 151); });
            }
        }
    }

    // ---- box blur and sharpening ----
    const Size box_sizes[] = {{1, 1}, {2, 3}, {5, 5}, {17, 9}, {64, 48}, {301, 199}};
    for (const Size& s : box_sizes) {
        for (std::uint32_t d : {3u, 4u, 5u}) {
            // Odd and even sizes are both here, and 15 is larger than either side of the three
            // smallest images, so the box reaches past opposite edges at once.
            for (std::uint32_t n : {1u, 2u, 3u, 4u, 5u, 8u, 9u, 15u}) {
                const std::uint32_t w = s.w, h = s.h;
                add("box_blur_buffer/" + std::to_string(n) + "/" + shape(w, h, d),
                    [=] { return box_blurred(w, h, d, n); });
            }
        }
    }
    add("box_blur_buffer/31/" + shape(64, 48, 3), [] { return box_blurred(64, 48, 3, 31); });
    for (std::uint32_t amount : {0u, 4u, 8u, 13u, 255u}) {
        for (std::uint32_t border : {0u, 5u, 10u, 30u}) {  // 30: twice it exceeds the height
            for (int d : {3, 4}) {
                const std::string tail =
                    std::to_string(amount) + "/" + std::to_string(border) + "/" + shape(64, 48, d);
                add("sharpen_by_difference/" + tail, [=] {
                    Image src(source(64, 48, d, 160));
                    return take(imaging::sharpen_by_difference(src.get(), amount, border));
                });
                add("sharpen_by_difference_in_place/" + tail, [=] {
                    return in_place(64, 48, d, 161, [=](Fl_RGB_Image* im) {
                        imaging::sharpen_by_difference_in_place(im, amount, border);
                    });
                });
            }
        }
    }
    // The same amount and border are used on all sizes. Twice the border of 5 is 10, more than the
    // height of 9 and more than the smaller sizes, so some images have no inner area left. An
    // amount of 20 is not in the list above, which keeps the names unique.
    for (const Size& s : box_sizes) {
        for (int d : {3, 4, 5}) {
            const int w = s.w, h = s.h;
            const std::string tail = "20/5/" + shape(w, h, d);
            add("sharpen_by_difference/" + tail, [=] {
                Image src(source(w, h, d, 162));
                return take(imaging::sharpen_by_difference(src.get(), 20, 5));
            });
            add("sharpen_by_difference_in_place/" + tail, [=] {
                return in_place(w, h, d, 163, [](Fl_RGB_Image* im) {
                    imaging::sharpen_by_difference_in_place(im, 20, 5);
                });
            });
        }
    }

    // ---- BMP decoding ----
    // Every file whole, and cut after 33 and 60 bytes, after half and before its last byte.
    for (const std::string& name : bmp_files()) {
        // The directory is read when the list is built. A file added to it brings five new cases,
        // and these fail until their digests are recorded. The largest possible length stands for
        // the whole file.
        add("decode_bmp/" + name, [=] { return decoded(name, std::numeric_limits<std::size_t>::max()); });
        for (std::size_t keep : {33u, 60u})
            add("decode_bmp/" + name + "/first" + std::to_string(keep),
                [=] { return decoded(name, keep); });
        add("decode_bmp/" + name + "/half", [=] {
            std::ifstream in(std::string(IMAGING_TEST_DATA_DIR) + "/bmp/" + name, std::ios::binary);
            // Moving to the end makes tellg() report the file's size without reading it. The
            // halving then rounds down, so 101 bytes would be cut to 50.
            in.seekg(0, std::ios::end);
            return decoded(name, static_cast<std::size_t>(in.tellg()) / 2);
        });
        add("decode_bmp/" + name + "/one_short", [=] {
            std::ifstream in(std::string(IMAGING_TEST_DATA_DIR) + "/bmp/" + name, std::ios::binary);
            in.seekg(0, std::ios::end);
            return decoded(name, static_cast<std::size_t>(in.tellg()) - 1);
        });
    }
    add("read_le", [] {
        // Several bytes have their top bit set, so a value put together through a signed type
        // would come out differently. The first two bytes, 01 and 80, read as 0x8001, which is
        // 32769.
        const std::uint8_t bytes[8] = {0x01, 0x80, 0xFF, 0x7F, 0x00, 0xFE, 0x34, 0x12};
        Bytes out;
        // The start moves from 0 to 4, which includes odd positions. At the last one, four bytes
        // counted from bytes + 4 end exactly at the end of the array.
        for (int at = 0; at + 4 <= 8; ++at) {
            // The same offset variable goes through both calls and is recorded after them, so
            // whatever they do to it is part of the digest. The two calls are separate statements
            // to fix their order.
            std::int32_t offset = at;
            const std::uint16_t a = imaging::read_u16_le(bytes + at, &offset);
            const std::uint32_t b = imaging::read_u32_le(bytes + at, &offset);
            for (std::uint32_t v : {std::uint32_t(a), b, std::uint32_t(offset)})
                for (int k = 0; k < 4; ++k) out.push_back(std::uint8_t(v >> (8 * k)));
        }
        // Three numbers of four bytes at each of five positions make 60 bytes, which is the 3 x 5
        // x 4 given as the shape.
        return raw(std::move(out), 3, 5, 4);
    });

    // ---- the benchmark's trail step ----
    add("trail_step/1280x692", [] { return trail_step(1280, 692); });
    add("trail_step/333x217", [] { return trail_step(333, 217); });
    return cases;
}

std::string hex(std::uint64_t v) {
    // Sixteen digits and the closing null fill the array exactly. The cast is needed because the
    // format expects unsigned long long, and the 64-bit type may be another one.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::map<std::string, std::uint64_t> compute_all(const std::vector<DigestCase>& cases) {
    std::map<std::string, std::uint64_t> out;
    // A repeated name would silently replace the earlier digest here, which is why a test of its
    // own checks that the names are unique.
    for (const DigestCase& c : cases) out[c.name] = digest(c.run());
    return out;
}

std::map<std::string, std::uint64_t> read_table(const std::string& path) {
    std::map<std::string, std::uint64_t> table;
    // A file that cannot be opened gives no lines and so an empty table; the caller treats an
    // empty table as a failure.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, value;
        // A line with fewer than two fields is passed over, so its case is reported later as
        // having no digest. Anything after the second field is ignored.
        if (fields >> name >> value) table[name] = std::strtoull(value.c_str(), nullptr, 16);
    }
    return table;
}

void write_table(const std::string& path, const std::map<std::string, std::uint64_t>& table) {
    std::ofstream out(path);
    // The header lines start with '#', which is how read_table() knows to skip them.
    out << "# Reference digests of tests/imaging/digests_test.cpp: case name, FNV-1a 64 of the\n"
           "# output's presence, width, height, depth and bytes. Written on one thread by\n"
           "#   IMAGING_WRITE_DIGESTS=tests/data/operation_digests.txt \\\n"
           "#     ./build/tests/imaging_tests --gtest_filter='OperationDigests.*'\n";
    // The map is ordered by name, so the lines come out in the same order each time and a newly
    // added case shows as an inserted line.
    for (const auto& entry : table) out << entry.first << ' ' << hex(entry.second) << '\n';
}

TEST(OperationDigests, CaseNamesAreUnique) {
    std::set<std::string> names;
    // insert() reports false for a name that is already there. EXPECT lets the loop go on, so one
    // run lists all the repeated names.
    for (const DigestCase& c : digest_cases()) EXPECT_TRUE(names.insert(c.name).second) << c.name;
}

TEST(OperationDigests, EveryOutputMatchesTheRecordedDigestAtEveryThreadCount) {
    const std::vector<DigestCase> cases = digest_cases();
    const std::string path = std::string(IMAGING_TEST_DATA_DIR) + "/operation_digests.txt";
    std::map<std::string, std::uint64_t> expected;
    // With the variable set, the expected values come from this run and are written to the path it
    // names, which need not be the one read otherwise. The comparison below still runs, so a
    // result that changes with the thread count fails even while the table is being written.
    if (const char* target = std::getenv("IMAGING_WRITE_DIGESTS")) {
        {
            // The inner block ends the life of this object before the comparison loop sets thread
            // counts of its own.
            const test_support::ThreadCount one(1);
            expected = compute_all(cases);
        }
        write_table(target, expected);
        std::printf("wrote %zu digests to %s\n", expected.size(), target);
    } else {
        expected = read_table(path);
        // Without this stop, a missing table would produce a failure for each single case and hide
        // the cause.
        ASSERT_FALSE(expected.empty()) << "no digests in " << path;
        // Missing names are collected with EXPECT, so one run shows all that have to be recorded.
        for (const DigestCase& c : cases)
            EXPECT_TRUE(expected.count(c.name)) << c.name << " has no recorded digest (see the "
                                                   "command at the top of this file)";
        // The check also goes the other way: a digest whose case was renamed or removed would
        // otherwise stay in the table and seem to be tested.
        std::set<std::string> names;
        for (const DigestCase& c : cases) names.insert(c.name);
        for (const auto& entry : expected)
            EXPECT_TRUE(names.count(entry.first)) << entry.first << " is recorded but not run";
    }

    for (const int n : test_support::thread_counts()) {
        const test_support::ThreadCount threads(n);
        for (const DigestCase& c : cases) {
            const auto it = expected.find(c.name);
            // A case without a digest has already been reported above, so it is not reported again
            // for each thread count.
            if (it == expected.end()) continue;
            // The operation runs afresh at each thread count. The digests are compared as text so
            // that a failure shows them in the same form as the table.
            EXPECT_EQ(hex(digest(c.run())), hex(it->second)) << c.name << " at " << n << " threads";
        }
    }
}

}  // namespace
