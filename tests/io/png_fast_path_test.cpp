// The fast path of PNG loading against libspng's: files made here by libspng's encoder in every
// colour type, bit depth and filter type, interlaced or not, with and without tRNS, the image data
// split over several IDAT chunks, and damaged copies of them, all loaded both ways: the same
// bytes, or the same refusal. And the vector unfiltering against the plain loops.
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/io.h"
#include "imaging/io/png_fast.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Cases are built by position, as in make_png({2, 8, ...}), so the order of the fields must not
// change. The colour, interlace and filter numbers go to libspng unconverted.
struct FileCase {
    int colour, bits, filter, interlace;
    bool trns;
    std::uint32_t w, h;
};

// A PNG of random samples written by libspng with one filter choice.
Bytes make_png(const FileCase& c, std::uint32_t seed) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, c.filter);
    spng_ihdr ihdr{};
    ihdr.width = c.w;
    ihdr.height = c.h;
    ihdr.bit_depth = static_cast<std::uint8_t>(c.bits);
    ihdr.color_type = static_cast<std::uint8_t>(c.colour);
    ihdr.interlace_method = static_cast<std::uint8_t>(c.interlace);
    spng_set_ihdr(ctx, &ihdr);
    // Samples per pixel: grey and palette 1, grey with alpha 2, RGB 3, and what remains, RGBA, 4.
    const int channels = c.colour == 0 || c.colour == 3 ? 1 : c.colour == 4 ? 2 : c.colour == 2 ? 3 : 4;
    if (c.colour == 3) {
        spng_plte plte{};
        // One entry for each index a sample can hold, 2 at 1 bit and 256 at 8, so random samples
        // never point outside the palette.
        plte.n_entries = 1u << (c.bits < 8 ? c.bits : 8);
        for (std::uint32_t i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3), 0};
        spng_set_plte(ctx, &plte);
    }
    if (c.trns) {
        spng_trns trns{};
        // Values for grey, RGB and palette images are all filled in; the colour type decides which
        // of them apply.
        trns.gray = 3;
        trns.red = 5, trns.green = 6, trns.blue = 7;
        trns.n_type3_entries = 2;
        trns.type3_alpha[0] = 0, trns.type3_alpha[1] = 128;
        spng_set_trns(ctx, &trns);
    }
    // Samples are packed without gaps and each row is rounded up to a whole byte: 33 pixels of 1
    // bit take (33 + 7) / 8 = 5 bytes. The filter byte is not counted, as the encoder adds it.
    const std::size_t row = (std::size_t(c.w) * channels * c.bits + 7) / 8;
    Bytes raw = test_support::random_bytes(row * c.h, seed);
    // Smooth runs too, so that every filter meets both kinds of rows.
    for (std::size_t i = 0; i < raw.size() / 2; ++i) raw[i] = static_cast<std::uint8_t>(i / 5);
    spng_encode_image(ctx, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t length = 0;
    int error = 0;
    auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
    // The buffer from spng_get_png_buffer belongs to the caller, so it outlives the context and
    // has to be released with free once copied.
    spng_ctx_free(ctx);
    Bytes file(buffer, buffer + length);
    std::free(buffer);
    return file;
}

std::uint32_t be32(const std::uint8_t* p) {
    // The casts come before the shifts because a byte promotes to signed int, where a high bit
    // shifted by 24 would land in the sign.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
void put32(Bytes& out, std::uint32_t v) {
    // The counter must be signed, since the loop ends when s reaches -8.
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

// The file with its image data rewritten as IDAT chunks of at most `piece` bytes.
Bytes split_idat(const Bytes& file, std::size_t piece) {
    Bytes data, out(file.begin(), file.begin() + 8);
    std::size_t pos = 8;
    bool written = false;
    // 12 bytes are the length, type and CRC around a chunk's data. IEND has no data and ends
    // exactly at the file's end, hence <= rather than <.
    while (pos + 12 <= file.size()) {
        const std::uint32_t length = be32(&file[pos]);
        const bool idat = std::memcmp(&file[pos + 4], "IDAT", 4) == 0;
        if (idat) {
            data.insert(data.end(), file.begin() + pos + 8, file.begin() + pos + 8 + length);
        } else {
            // data is never emptied, so the flag keeps later chunks from writing it again.
            if (!data.empty() && !written) {
                for (std::size_t at = 0; at < data.size(); at += piece) {
                    // With 20 bytes and a piece of 7 the chunks hold 7, 7 and 6.
                    const std::size_t n = std::min(piece, data.size() - at);
                    const std::size_t start = out.size();
                    put32(out, std::uint32_t(n));
                    out.insert(out.end(), {'I', 'D', 'A', 'T'});
                    out.insert(out.end(), data.begin() + at, data.begin() + at + n);
                    // The CRC covers the type and the data but not the length, so it starts 4
                    // bytes into the chunk. start is an index because out may reallocate as it
                    // grows.
                    put32(out, std::uint32_t(crc32(0, &out[start + 4], uInt(n + 4))));
                }
                written = true;
            }
            out.insert(out.end(), file.begin() + pos, file.begin() + pos + 12 + length);
        }
        pos += 12 + length;
    }
    return out;
}

struct Loaded {
    Bytes pixels;
    int w = 0, h = 0, d = 0;
    imaging::IoError code = imaging::IoError::None;
    std::string message;
};

Loaded load(const Bytes& file, bool fast) {
    // Created before the load and held until the function returns, so it is alive during the whole
    // plain load and absent from the fast one.
    std::unique_ptr<imaging::io_detail::FastPngOff> off;
    if (!fast) off.reset(new imaging::io_detail::FastPngOff);
    Loaded l;
    imaging::IoStatus status;
    imaging::ImagePtr image(imaging::load_image_from_memory(file.data(), file.size(), &status));
    l.code = status.code;
    l.message = status.message;
    if (image) {
        l.pixels = test_support::bytes_of(image.get());
        l.w = image->w(), l.h = image->h(), l.d = image->d();
    }
    return l;
}

// The ASSERT macros return from this helper only, so a caller's loop goes on to its next file. A
// refused file has no pixels and zero sizes on both sides, which leaves the code and message to
// tell the results apart.
void expect_same_both_ways(const Bytes& file, const std::string& what) {
    const Loaded fast = load(file, true), plain = load(file, false);
    ASSERT_EQ(fast.code, plain.code) << what << ": " << fast.message << " / " << plain.message;
    ASSERT_EQ(fast.message, plain.message) << what;
    ASSERT_EQ(fast.w, plain.w) << what;
    ASSERT_EQ(fast.h, plain.h) << what;
    ASSERT_EQ(fast.d, plain.d) << what;
    ASSERT_EQ(fast.pixels, plain.pixels) << what;
}

TEST(PngFastPath, EveryColourTypeDepthAndFilterLoadsAsLibspngLoadsIt) {
    const auto depths = [](int colour) {
        if (colour == 0) return std::vector<int>{1, 2, 4, 8, 16};
        if (colour == 3) return std::vector<int>{1, 2, 4, 8};
        return std::vector<int>{8, 16};
    };
    const int filters[] = {SPNG_FILTER_CHOICE_NONE, SPNG_FILTER_CHOICE_SUB, SPNG_FILTER_CHOICE_UP,
                           SPNG_FILTER_CHOICE_AVG, SPNG_FILTER_CHOICE_PAETH, SPNG_FILTER_CHOICE_ALL};
    // Widths of 7 and 33 leave a part-filled last byte at low bit depths, and 1x1 leaves most
    // interlace passes empty.
    const std::uint32_t sizes[][2] = {{1, 1}, {7, 5}, {33, 17}, {300, 3}};
    std::uint32_t seed = 1;
    int decoded_fast = 0;
    for (int colour : {0, 2, 3, 4, 6})
        for (int bits : depths(colour)) {
            for (int filter : filters)
                for (int interlace : {0, 1})
                    for (bool trns : {false, true}) {
                        // PNG forbids tRNS in colour types that already carry alpha.
                        if (trns && (colour == 4 || colour == 6)) continue;
                        for (const auto& size : sizes) {
                            const FileCase c{colour, bits, filter, interlace, trns, size[0], size[1]};
                            const Bytes file = make_png(c, seed++);
                            const std::string what = "colour " + std::to_string(colour) + ", " +
                                                     std::to_string(bits) + " bits, filter " +
                                                     std::to_string(filter) + ", interlace " +
                                                     std::to_string(interlace) + (trns ? ", tRNS" : "") +
                                                     ", " + std::to_string(size[0]) + "x" +
                                                     std::to_string(size[1]);
                            expect_same_both_ways(file, what);
                            // Pieces of 7 bytes make the zlib stream cross many chunk borders.
                            expect_same_both_ways(split_idat(file, 7), what + ", IDAT split");
                            // The comparisons above would also hold if both loads went through
                            // libspng, so here the fast decoder is called directly and must accept
                            // the file.
                            if (bits == 8 && !interlace && !trns && colour != 3) {
                                // These are the files the fast path takes itself.
                                imaging::io_detail::PngLayout layout;
                                layout.width = size[0], layout.height = size[1];
                                layout.bit_depth = 8, layout.colour_type = colour;
                                // Bit 4 of the colour type marks alpha: types 4 and 6 give four
                                // channels, while 0 and 2 give three, grey being widened to RGB.
                                layout.depth = (colour & 4) ? 4 : 3;
                                Bytes px(std::size_t(size[0]) * size[1] * layout.depth);
                                EXPECT_TRUE(imaging::io_detail::decode_png_fast(
                                    file.data(), file.size(), layout, px.data()))
                                    << what;
                                EXPECT_EQ(px, load(file, false).pixels) << what;
                                ++decoded_fast;
                            }
                        }
                    }
        }
    // Guards against the condition above never being met; four colour types, six filters and four
    // sizes make 96 files.
    EXPECT_GT(decoded_fast, 0);
}

// Damaged files: a flipped byte anywhere (most often a CRC error), cut at every length, an
// extra chunk after the image data; both paths give the same result and the same message.
TEST(PngFastPath, DamagedAndCutFilesAreRefusedAsLibspngRefusesThem) {
    const Bytes file = make_png({2, 8, SPNG_FILTER_CHOICE_ALL, 0, false, 23, 11}, 77);
    for (std::size_t i = 8; i < file.size(); ++i) {
        Bytes damaged = file;
        // Flips bits 0 and 5. In a chunk type bit 5 is the letter's case, so IEND can become hEND,
        // an unknown chunk marked as optional.
        damaged[i] ^= 0x21;
        expect_same_both_ways(damaged, "byte " + std::to_string(i) + " changed");
    }
    for (std::size_t n = 0; n < file.size(); ++n)
        expect_same_both_ways(Bytes(file.begin(), file.begin() + n), "cut at " + std::to_string(n));
    // The image data once more after IEND's place, and a text chunk after the image data.
    Bytes text(file.begin(), file.end() - 12);
    const std::size_t start = text.size();
    // Five data bytes: the keyword "a", its zero terminator and the text "bcd". The CRC below
    // spans these and the 4 type bytes, 9 in all, so the chunk is valid in itself.
    put32(text, 5);
    text.insert(text.end(), {'t', 'E', 'X', 't', 'a', 0, 'b', 'c', 'd'});
    put32(text, std::uint32_t(crc32(0, &text[start + 4], 9)));
    text.insert(text.end(), file.end() - 12, file.end());
    expect_same_both_ways(text, "tEXt after IDAT");
}

TEST(PngFastPath, VectorUnfilteringGivesThePlainLoopsBytes) {
    std::uint32_t seed = 9;
    for (unsigned bpp = 1; bpp <= 4; ++bpp)
        for (std::uint8_t type = 0; type <= 5; ++type)
            for (std::size_t pixels : {1, 2, 5, 16, 17, 100}) {
                const std::size_t bytes = pixels * bpp;
                Bytes row = test_support::random_bytes(bytes + 1, seed++);
                row[0] = type;
                const Bytes prior = test_support::random_bytes(bytes, seed++);
                // One guard byte on each side of the output, set to 1. Whole buffers are compared,
                // so a vector write just outside the row shows up as a difference.
                Bytes plain(bytes + 2, 1), vector(bytes + 2, 1);
                const bool a = imaging::io_detail::unfilter_row_plain(row.data(), prior.data(), plain.data() + 1, bytes, bpp);
                const bool b = imaging::io_detail::unfilter_row_vector(row.data(), prior.data(), vector.data() + 1, bytes, bpp);
                ASSERT_EQ(a, type <= 4);
                ASSERT_EQ(a, b);
                // After a refusal the output is not compared, only the return values.
                if (a) {
                    ASSERT_EQ(plain, vector) << "type " << int(type) << ", bpp " << bpp << ", " << pixels;
                }
            }
}

}  // namespace
