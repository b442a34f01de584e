// Reference digests: every public operation, run on seeded random images with fixed parameters,
// must give exactly the bytes recorded in tests/data/operation_digests.txt, at 1, 3 and 8 threads
// and at one thread per processor. The file was written by the unoptimised code, so any speed
// work that changes a single byte of any output, at any thread count, fails here.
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
#include <fstream>
#include <functional>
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
    void add(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            hash_ ^= p[i];
            hash_ *= 0x100000001b3ULL;
        }
    }
    void add_u32(std::uint32_t v) {
        const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                   std::uint8_t(v >> 24)};
        add(b, 4);
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// What a case produced: its shape and bytes, or nothing (a refusal).
struct Output {
    bool present = false;
    std::uint32_t w = 0, h = 0, d = 0;
    Bytes bytes;
};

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
    if (image->w() > 0 && image->h() > 0) out.bytes = test_support::bytes_of(image);
    imaging::discard_image(&image);
    return out;
}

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
    const std::uint32_t seed = 0x9e3779b9u ^ (std::uint32_t(w) * 73856093u) ^
                               (std::uint32_t(h) * 19349663u) ^ (std::uint32_t(d) * 83492791u) ^
                               (salt * 2654435761u);
    const std::size_t n = std::size_t(w) * h * d;
    static std::map<std::pair<std::uint32_t, std::size_t>, Bytes> generated;
    auto it = generated.find({seed, n});
    if (it == generated.end())
        it = generated.emplace(std::make_pair(seed, n), test_support::random_bytes(n, seed)).first;
    return test_support::make_image(w, h, d, it->second);
}

// Runs an in-place operation on a fresh random image and returns the image.
Output in_place(int w, int h, int d, std::uint32_t salt,
                const std::function<void(Fl_RGB_Image*)>& operation) {
    Fl_RGB_Image* image = source(w, h, d, salt);
    operation(image);
    return take(image);
}

// A fresh random image with many anti-aliased lines drawn on it, end points up to 20 pixels
// outside every edge, colours random.
Output lines_on(int w, int h, int d, int count, std::uint32_t salt) {
    Fl_RGB_Image* image = source(w, h, d, salt);
    std::mt19937 rng(salt * 7919u + std::uint32_t(w * 31 + h));
    std::uniform_int_distribution<int> xs(-20, w + 20), ys(-20, h + 20);
    for (int i = 0; i < count; ++i) {
        const int x1 = xs(rng), y1 = ys(rng), x2 = xs(rng), y2 = ys(rng);
        imaging::draw_line_aa(image, x1, y1, x2, y2, static_cast<imaging::Rgba>(rng()));
    }
    return take(image);
}

// A random buffer of w x h x bpp with a random image composited onto it.
Output onto_buffer(bool subtract, bool worker, unsigned w, unsigned h, unsigned bpp, int sw,
                   int sh, int sd, int x, int y, float opacity, std::uint32_t salt) {
    Bytes buffer = test_support::random_bytes(std::size_t(w) * h * bpp, salt * 31u + bpp);
    Image src(source(sw, sh, sd, salt));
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
    const Bytes src = test_support::random_bytes(std::size_t(lines) * from * depth,
                                                 lines * 131u + from * 7u + to + kind);
    Bytes dst(std::size_t(lines) * to * depth, 0xA5);
    if (vertical)
        engine.vertical_pass(src.data(), lines, from, depth, dst.data(), to);
    else
        engine.horizontal_pass(src.data(), lines, from, depth, dst.data(), to);
    return vertical ? raw(std::move(dst), lines, to, depth) : raw(std::move(dst), to, lines, depth);
}

Output engine_scale(int kind, int w, int h, int d, std::uint32_t nw, std::uint32_t nh,
                    int channel) {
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
    const std::uint32_t m = static_cast<std::uint32_t>(w) / 40;
    Image cropped(imaging::crop(canvas, m, m, w - 2 * m, h - 2 * m));
    Image trail(imaging::rescale(cropped.get(), w, h, imaging::ResizeFilterKind::Bicubic));
    imaging::blur_in_place(trail.get(), 4);
    imaging::adjust_brightness_in_place(trail.get(), -2.0);
    imaging::draw_image_on_image(canvas, trail.get(), 0, 0, 0.4f);
    return take(canvas);
}

struct DigestCase {
    std::string name;
    std::function<Output()> run;
};

std::string shape(int w, int h, int d) {
    return std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(d);
}

const char* const kKindNames[] = {"box", "bilinear", "bicubic", "lanczos3", "bspline"};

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
        add("crop/corner/" + shape(333, 217, d), [=] {
            Image src(source(333, 217, d));
            return take(imaging::crop(src.get(), 300, 190, 33, 27));
        });
        add("crop/odd/" + shape(17, 9, d), [=] {
            Image src(source(17, 9, d));
            return take(imaging::crop(src.get(), 3, 1, 11, 7));
        });
        add("crop/empty/" + shape(17, 9, d), [=] {
            Image src(source(17, 9, d));
            return take(imaging::crop(src.get(), 17, 0, 0, 9));
        });
        add("crop/whole/" + shape(64, 48, d), [=] {
            Image src(source(64, 48, d));
            return take(imaging::crop(src.get(), 0, 0, 64, 48));
        });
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

    // ---- compositing ----
    for (int dd : {3, 4}) {
        for (int sd : {3, 4}) {
            const std::string pair = "d" + std::to_string(dd) + "s" + std::to_string(sd);
            struct Placement {
                const char* name;
                int sw, sh, x, y;
                float opacity;
            };
            const Placement placements[] = {
                {"full_0.4", 333, 217, 0, 0, 0.4f},  {"full_1", 333, 217, 0, 0, 1.0f},
                {"inside_0.7", 100, 61, 13, 27, 0.7f}, {"over_edges", 121, 99, -37, 170, 0.55f},
                {"beyond", 50, 50, 400, 0, 0.5f},    {"nan", 64, 48, 5, 5, nan},
                {"above_1", 64, 48, 5, 5, 3.0f},     {"negative", 64, 48, 5, 5, -1.0f},
            };
            for (const Placement& p : placements) {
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
    for (unsigned bpp : {3u, 4u, 5u}) {
        for (int sd : {3, 4}) {
            const std::string tag = "bpp" + std::to_string(bpp) + "s" + std::to_string(sd);
            add("draw_image_on_buffer/" + tag,
                [=] { return onto_buffer(false, false, 97, 53, bpp, 90, 60, sd, -3, 4, 0.4f, 23); });
            add("subtract_image_from_buffer/" + tag,
                [=] { return onto_buffer(true, false, 97, 53, bpp, 90, 60, sd, 6, -2, 0.3f, 24); });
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
                for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>((i * 37 + 11) & 255);
                Image src(source(w, h, d, 30));
                return take(imaging::apply_lookup_table(src.get(), &t));
            });
            add("apply_lookup_table_in_place/bytes/" + sh, [=] {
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
                        Image src(source(r.w, r.h, d, 50 + kind));
                        return take(imaging::rescale(src.get(), r.nw, r.nh, kind));
                    });
            }
        }
    }
    add("rescale/enum/bicubic/" + shape(64, 48, 3), [] {
        Image src(source(64, 48, 3, 60));
        return take(imaging::rescale(src.get(), 90, 33, imaging::ResizeFilterKind::Bicubic));
    });
    add("rescale/same_size/" + shape(17, 9, 4), [] {
        Image src(source(17, 9, 4, 61));
        return take(imaging::rescale(src.get(), 17, 9, 2u));
    });
    add("rescale/refused_kind/" + shape(17, 9, 3), [] {
        Image src(source(17, 9, 3, 62));
        return take(imaging::rescale(src.get(), 20, 20, 5u));
    });
    for (const Size& s : sizes) {
        for (int d : {3, 4}) {
            const int w = s.w, h = s.h;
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
    add("blur_in_place/4/" + shape(1280, 692, 3),
        [] { return in_place(1280, 692, 3, 76, [](Fl_RGB_Image* im) { imaging::blur_in_place(im, 4); }); });

    // ---- resize engine ----
    for (int kind = 0; kind < 5; ++kind) {
        for (int d : {3, 4}) {
            const std::string k = std::string(kKindNames[kind]) + "/d" + std::to_string(d);
            add("engine/horizontal/up/" + k, [=] { return engine_pass(false, kind, 37, 53, 131, d, -1); });
            add("engine/horizontal/down/" + k, [=] { return engine_pass(false, kind, 37, 131, 29, d, -1); });
            add("engine/vertical/up/" + k, [=] { return engine_pass(true, kind, 300, 53, 131, d, -1); });
            add("engine/vertical/down/" + k, [=] { return engine_pass(true, kind, 300, 131, 29, d, -1); });
            add("engine/vertical/wide/" + k, [=] { return engine_pass(true, kind, 1216, 100, 111, d, -1); });
            add("engine/scale/" + k, [=] { return engine_scale(kind, 97, 61, d, 140, 40, -1); });
            add("engine/scale/channel2/" + k, [=] { return engine_scale(kind, 97, 61, d, 60, 90, 2); });
        }
        add("engine/horizontal/channel3/" + std::string(kKindNames[kind]),
            [=] { return engine_pass(false, kind, 20, 40, 77, 4, 3); });
        add("engine/vertical/channel1/" + std::string(kKindNames[kind]),
            [=] { return engine_pass(true, kind, 77, 40, 23, 3, 1); });
    }

    // ---- the benchmark's trail step ----
    add("trail_step/1280x692", [] { return trail_step(1280, 692); });
    add("trail_step/333x217", [] { return trail_step(333, 217); });
    return cases;
}

std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::map<std::string, std::uint64_t> compute_all(const std::vector<DigestCase>& cases) {
    std::map<std::string, std::uint64_t> out;
    for (const DigestCase& c : cases) out[c.name] = digest(c.run());
    return out;
}

std::map<std::string, std::uint64_t> read_table(const std::string& path) {
    std::map<std::string, std::uint64_t> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, value;
        if (fields >> name >> value) table[name] = std::strtoull(value.c_str(), nullptr, 16);
    }
    return table;
}

void write_table(const std::string& path, const std::map<std::string, std::uint64_t>& table) {
    std::ofstream out(path);
    out << "# Reference digests of tests/imaging/digests_test.cpp: case name, FNV-1a 64 of the\n"
           "# output's presence, width, height, depth and bytes. Written on one thread by\n"
           "#   IMAGING_WRITE_DIGESTS=tests/data/operation_digests.txt \\\n"
           "#     ./build/tests/imaging_tests --gtest_filter='OperationDigests.*'\n";
    for (const auto& entry : table) out << entry.first << ' ' << hex(entry.second) << '\n';
}

TEST(OperationDigests, CaseNamesAreUnique) {
    std::set<std::string> names;
    for (const DigestCase& c : digest_cases()) EXPECT_TRUE(names.insert(c.name).second) << c.name;
}

TEST(OperationDigests, EveryOutputMatchesTheRecordedDigestAtEveryThreadCount) {
    const std::vector<DigestCase> cases = digest_cases();
    const std::string path = std::string(IMAGING_TEST_DATA_DIR) + "/operation_digests.txt";
    std::map<std::string, std::uint64_t> expected;
    if (const char* target = std::getenv("IMAGING_WRITE_DIGESTS")) {
        {
            const test_support::ThreadCount one(1);
            expected = compute_all(cases);
        }
        write_table(target, expected);
        std::printf("wrote %zu digests to %s\n", expected.size(), target);
    } else {
        expected = read_table(path);
        ASSERT_FALSE(expected.empty()) << "no digests in " << path;
        for (const DigestCase& c : cases)
            EXPECT_TRUE(expected.count(c.name)) << c.name << " has no recorded digest (see the "
                                                   "command at the top of this file)";
        std::set<std::string> names;
        for (const DigestCase& c : cases) names.insert(c.name);
        for (const auto& entry : expected)
            EXPECT_TRUE(names.count(entry.first)) << entry.first << " is recorded but not run";
    }

    for (const int n : test_support::thread_counts()) {
        const test_support::ThreadCount threads(n);
        for (const DigestCase& c : cases) {
            const auto it = expected.find(c.name);
            if (it == expected.end()) continue;
            EXPECT_EQ(hex(digest(c.run())), hex(it->second)) << c.name << " at " << n << " threads";
        }
    }
}

}  // namespace
