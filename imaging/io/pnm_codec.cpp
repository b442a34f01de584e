// PNM: binary P4 (bitmap), P5 (grey), P6 (colour) with any maxval from 1 to 65535, and P7 (PAM)
// with tuple types BLACKANDWHITE, GRAYSCALE, RGB and their _ALPHA forms; samples are scaled to
// 0..255 by rounding, (v * 255 + maxval / 2) / maxval. Saving writes P6 for depth 3 and P7
// RGB_ALPHA for depth 4, maxval 255. Only the first image of a file is read.
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/detail.h"
#include "imaging/io/io_detail.h"

namespace imaging {
namespace io_detail {

namespace {

// Compares with the six ASCII whitespace bytes directly, so the locale has no influence on how a
// header is parsed.
inline bool is_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the header fields of P4..P6: whitespace and comments (# to the end of the line) between
// decimal numbers.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    // Index of the next unread byte. It moves only forward and never passes size.
    std::size_t pos;

    // Skips whitespace and comments; false at the end of the data.
    bool skip() {
        while (pos < size) {
            if (is_space(data[pos])) {
                ++pos;
            } else if (data[pos] == '#') {
                while (pos < size && data[pos] != '\n' && data[pos] != '\r') ++pos;
            } else {
                return true;
            }
        }
        return false;
    }

    // A decimal number; 0 = ok, 1 = data ended, 2 = not a number or above 2^32 - 1. The number
    // ends at whitespace or at a comment, which then runs to the end of its line (that line end
    // is the whitespace after the number, as in netpbm).
    int number(std::uint64_t* value) {
        // Leaves pos on the byte after the digits, or on the line end after a comment, without
        // consuming it. read_classic relies on this to find the single whitespace byte before the
        // samples.
        if (!skip()) return 1;
        if (data[pos] < '0' || data[pos] > '9') return 2;
        std::uint64_t v = 0;
        while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
            v = v * 10 + (data[pos] - '0');
            // Tested after each digit, so v is at most 4294967295 before the next step and v * 10
            // + 9 cannot overflow 64 bits. Leading zeros do no harm.
            if (v > 0xFFFFFFFFu) return 2;
            ++pos;
        }
        if (pos < size && data[pos] == '#') {
            while (pos < size && data[pos] != '\n' && data[pos] != '\r') ++pos;
        }
        if (pos == size) return 1;  // the number must be followed by whitespace
        *value = v;
        return 0;
    }
};

// What both header parsers hand to pnm_layout and decode_pnm. The numbers are as declared in the
// file: zero sides and a maxval out of range get through the parsers, apart from the
// black-and-white tuple types, whose maxval is checked there.
struct PnmHeader {
    std::uint64_t width = 0, height = 0, maxval = 0;
    unsigned channels = 0;  // samples per pixel in the file (0: 1-bit P4 bitmap)
    bool alpha = false;
    bool bitmap_black_is_one = false;  // P4
    std::size_t data_pos = 0;
};

// P4, P5, P6 headers. False with the reason in out.
bool read_classic(const std::uint8_t* data, std::size_t size, char kind, PnmHeader* h, Outcome& out) {
    // Starts after the two signature bytes. For "P5 2 1 255" and a newline, the last number leaves
    // pos at 10, the newline, so the samples begin at 11.
    Reader r{data, size, 2};
    const char* fields[3] = {"width", "height", "maxval"};
    std::uint64_t values[3] = {0, 0, 1};
    // A P4 header has no maxval, so its value stays at the initial 1.
    const int count = kind == '4' ? 2 : 3;
    for (int i = 0; i < count; ++i) {
        const int rc = r.number(&values[i]);
        if (rc == 1) return out.fail(IoError::Truncated, std::string("PNM: data ends inside the header (before its ") + fields[i] + ")");
        if (rc == 2) return out.fail(IoError::Corrupt, std::string("PNM: bad ") + fields[i] + " in the header");
    }
    // Exactly one whitespace byte ends the header.
    if (r.pos >= size || !is_space(data[r.pos]))
        return out.fail(IoError::Truncated, "PNM: data ends inside the header");
    h->data_pos = r.pos + 1;
    h->width = values[0];
    h->height = values[1];
    h->maxval = values[2];
    h->channels = kind == '4' ? 0 : kind == '5' ? 1 : 3;
    h->bitmap_black_is_one = kind == '4';
    return true;
}

// P7 header: lines of KEYWORD value up to ENDHDR.
bool read_pam(const std::uint8_t* data, std::size_t size, PnmHeader* h, Outcome& out) {
    // The first line read is what remains of the signature line. After "P7" and a newline it is
    // empty and is skipped like a blank line.
    std::size_t pos = 2;
    std::uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    bool have_w = false, have_h = false, have_d = false, have_m = false;
    std::string tuple;
    bool ended = false;
    while (pos < size) {
        // One line.
        std::size_t end = pos;
        while (end < size && data[end] != '\n') ++end;
        if (end == size) break;  // the header's last line must end with a newline
        std::string line(reinterpret_cast<const char*>(data + pos), end - pos);
        // Moved past the newline before the line is parsed, so that on ENDHDR pos is already the
        // offset of the first sample byte.
        pos = end + 1;
        std::size_t a = 0;
        while (a < line.size() && is_space(static_cast<std::uint8_t>(line[a]))) ++a;
        if (a == line.size() || line[a] == '#') continue;
        std::size_t b = a;
        while (b < line.size() && !is_space(static_cast<std::uint8_t>(line[b]))) ++b;
        const std::string key = line.substr(a, b - a);
        while (b < line.size() && is_space(static_cast<std::uint8_t>(line[b]))) ++b;
        std::string value = line.substr(b);
        while (!value.empty() && is_space(static_cast<std::uint8_t>(value.back()))) value.pop_back();
        // Tested before the keywords that need a value. The loop can also end by running out of
        // data, and ended tells the two apart.
        if (key == "ENDHDR") {
            ended = true;
            break;
        }
        // Repeated TUPLTYPE lines are joined with a space, so "RGB" followed by "ALPHA" becomes
        // "RGB ALPHA", which matches none of the supported types below. A repeated numeric keyword
        // instead overwrites the earlier value.
        if (key == "TUPLTYPE") {
            if (!tuple.empty()) tuple += " ";
            tuple += value;
            continue;
        }
        std::uint64_t* target = key == "WIDTH" ? &width : key == "HEIGHT" ? &height : key == "DEPTH" ? &depth
                                : key == "MAXVAL" ? &maxval : nullptr;
        if (!target) return out.fail(IoError::Corrupt, "PNM: unknown PAM header line '" + key + "'");
        // At most ten digits keeps strtoull from overflowing, but 9999999999 still passes and is
        // above 32 bits, so later sums must stay in 64 bits or more.
        if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos)
            return out.fail(IoError::Corrupt, "PNM: bad " + key + " value in the PAM header");
        *target = std::strtoull(value.c_str(), nullptr, 10);
        (key == "WIDTH" ? have_w : key == "HEIGHT" ? have_h : key == "DEPTH" ? have_d : have_m) = true;
    }
    if (!ended) return out.fail(IoError::Truncated, "PNM: data ends inside the PAM header (no ENDHDR)");
    // The flags separate a missing line from one that gives 0. A zero width or height is left for
    // the callers to refuse.
    if (!have_w || !have_h || !have_d || !have_m)
        return out.fail(IoError::Corrupt, std::string("PNM: the PAM header has no ") +
                                              (!have_w ? "WIDTH" : !have_h ? "HEIGHT" : !have_d ? "DEPTH" : "MAXVAL"));
    // The tuple type names the channels; without one, the depth does.
    unsigned channels = 0;
    bool alpha = false;
    if (tuple.empty()) {
        if (depth < 1 || depth > 4) return out.fail(IoError::Unsupported, "PNM: PAM depth " + std::to_string(depth) + " without a tuple type is not supported");
        channels = static_cast<unsigned>(depth);
        // Without a tuple type, an even depth is read as grey or RGB with alpha as its last
        // channel.
        alpha = depth == 2 || depth == 4;
    } else if (tuple == "BLACKANDWHITE" || tuple == "GRAYSCALE") {
        channels = 1;
    } else if (tuple == "BLACKANDWHITE_ALPHA" || tuple == "GRAYSCALE_ALPHA") {
        channels = 2;
        alpha = true;
    } else if (tuple == "RGB") {
        channels = 3;
    } else if (tuple == "RGB_ALPHA") {
        channels = 4;
        alpha = true;
    } else {
        return out.fail(IoError::Unsupported, "PNM: PAM tuple type '" + tuple + "' is not supported");
    }
    if (depth != channels)
        return out.fail(IoError::Corrupt, "PNM: PAM tuple type " + tuple + " with depth " + std::to_string(depth));
    if ((tuple == "BLACKANDWHITE" || tuple == "BLACKANDWHITE_ALPHA") && maxval != 1)
        return out.fail(IoError::Corrupt, "PNM: PAM " + tuple + " with maxval " + std::to_string(maxval) + " (not 1)");
    h->width = width;
    h->height = height;
    h->maxval = maxval;
    h->channels = channels;
    h->alpha = alpha;
    h->data_pos = pos;
    return true;
}

}  // namespace

// Parses the header alone and does not touch the samples, so data may be just the start of a file.
// plan_pnm takes a Truncated result as a sign to read more, so a header cut short must keep that
// code. On failure layout is not written.
bool pnm_layout(const std::uint8_t* data, std::size_t size, PnmLayout* layout, Outcome& out) {
    if (size < 2) return out.fail(IoError::Truncated, "PNM: data ends inside the signature");
    const char kind = static_cast<char>(data[1]);
    PnmHeader h;
    const bool read = kind == '7' ? read_pam(data, size, &h, out) : read_classic(data, size, kind, &h, out);
    if (!read) return false;
    layout->width = h.width;
    layout->height = h.height;
    layout->depth = h.alpha ? 4 : 3;
    layout->data_pos = h.data_pos;
    const std::uint64_t sample_bytes = h.maxval > 255 ? 2 : 1;
    // Bitmap rows are padded to whole bytes: width 10 takes (10 + 7) / 8 = 2 bytes. Otherwise a P6
    // row of width 4 with maxval 65535 takes 4 * 3 * 2 = 24 bytes. decode_pnm computes the same
    // value, and the two must agree or the read plan would stop at the wrong byte.
    const std::uint64_t row_bytes = h.channels == 0 ? (h.width + 7) / 8 : h.width * h.channels * sample_bytes;
    // Two PAM sides of ten digits can exceed 64 bits when multiplied, so the product is made in
    // 128 bits and held at the 64-bit maximum.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(row_bytes) * h.height;
    layout->data_bytes = bytes > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
    return true;
}

// Checks run from the header to the size, the budget and the amount of data, and the pixel buffer
// is allocated only after them. Grey is repeated into three channels, so the result has depth 3,
// or 4 with alpha. Each failure returns null with the reason in out.
Fl_RGB_Image* decode_pnm(const std::uint8_t* data, std::size_t size, DecodeContext& context,
                         Outcome& out) {
    const std::uint64_t budget = context.budget;
    const char kind = static_cast<char>(data[1]);
    PnmHeader h;
    const bool read = kind == '7' ? read_pam(data, size, &h, out) : read_classic(data, size, kind, &h, out);
    if (!read) return nullptr;
    if (h.width == 0 || h.height == 0) {
        out.fail(IoError::Corrupt, "PNM: image of " + std::to_string(h.width) + " x " +
                                       std::to_string(h.height) + " has no pixels");
        return nullptr;
    }
    // P4 is exempt, having no maxval of its own. For the rest this test keeps the division in
    // sample from dividing by zero and v * 255 within 32 bits.
    if (h.channels != 0 && (h.maxval < 1 || h.maxval > 65535)) {
        out.fail(IoError::Corrupt, "PNM: maxval " + std::to_string(h.maxval) + " is outside 1..65535");
        return nullptr;
    }
    const unsigned depth = h.alpha ? 4 : 3;
    if (!check_size("PNM", h.width, h.height, depth, budget, out)) return nullptr;

    const std::uint64_t sample_bytes = h.maxval > 255 ? 2 : 1;
    const std::uint64_t row_bytes = h.channels == 0 ? (h.width + 7) / 8 : h.width * h.channels * sample_bytes;
    const std::uint64_t needed = row_bytes * h.height;
    // Cannot wrap below zero, since both parsers put data_pos at most at size. Bytes beyond the
    // needed ones are ignored, which is how later images in the file are passed over.
    const std::uint64_t available = size - h.data_pos;
    if (needed > available) {
        out.fail(IoError::Truncated, "PNM: pixel data ends early (" + std::to_string(available) +
                                         " of " + std::to_string(needed) + " bytes)");
        return nullptr;
    }
    std::uint8_t* px = allocate_result("PNM", h.width, h.height, depth, out);
    if (!px) return nullptr;
    // Holds the pixels through the conversion, where a bad sample still leads to a return. Only
    // the final return releases them to the wrapped image.
    detail::PixelBuffer owned(px);

    const std::uint8_t* src = data + h.data_pos;
    const std::size_t w = static_cast<std::size_t>(h.width);
    const std::size_t rows = static_cast<std::size_t>(h.height);
    const std::size_t samples = w * rows * (h.channels ? h.channels : 1);
    std::uint8_t* dst = px;
    if (h.channels == 0) {
        for (std::size_t y = 0; y < rows; ++y) {
            const std::uint8_t* row = src + y * row_bytes;
            for (std::size_t x = 0; x < w; ++x, dst += 3) {
                // The leftmost pixel is the highest bit. Pixel 9 is in byte 9 / 8 = 1, shifted
                // down by 7 - 1 = 6. Each row starts again at a byte boundary, so padding bits are
                // not read as pixels.
                const std::uint8_t v = ((row[x / 8] >> (7 - x % 8)) & 1u) ? 0 : 255;  // 1 = black
                dst[0] = dst[1] = dst[2] = v;
            }
        }
    } else {
        // A lookup of the scaled value for every sample value, checked against maxval.
        const unsigned maxval = static_cast<unsigned>(h.maxval);
        bool bad = false;
        unsigned bad_value = 0;
        // Two-byte samples have the high byte first. With maxval 15, the value 7 gives (1785 + 7)
        // / 15 = 119. A value above maxval is clamped so that the result still fits a byte, and
        // the first such value is kept for the message after the loop.
        auto sample = [&](std::size_t i) -> std::uint8_t {
            unsigned v = sample_bytes == 2 ? (unsigned(src[2 * i]) << 8) | src[2 * i + 1] : src[i];
            if (v > maxval) {
                if (!bad) bad_value = v;
                bad = true;
                v = maxval;
            }
            return static_cast<std::uint8_t>((v * 255u + maxval / 2) / maxval);
        };
        // With maxval 255 a one-byte sample can neither exceed the limit nor change when scaled,
        // so this branch and the next copy without calling sample. Grey with alpha needs its
        // channels spread out and takes the general loop.
        if (maxval == 255 && h.channels == depth) {
            std::memcpy(dst, src, samples);
        } else if (maxval == 255 && h.channels == 1) {
            for (std::size_t i = 0; i < samples; ++i, dst += 3) dst[0] = dst[1] = dst[2] = src[i];
        } else {
            const std::size_t pixels = w * rows;
            for (std::size_t p = 0; p < pixels; ++p, dst += depth) {
                const std::size_t i = p * h.channels;
                switch (h.channels) {
                case 1: dst[0] = dst[1] = dst[2] = sample(i); break;
                case 2: dst[0] = dst[1] = dst[2] = sample(i); dst[3] = sample(i + 1); break;
                case 3: dst[0] = sample(i); dst[1] = sample(i + 1); dst[2] = sample(i + 2); break;
                default:
                    dst[0] = sample(i); dst[1] = sample(i + 1); dst[2] = sample(i + 2); dst[3] = sample(i + 3);
                    break;
                }
            }
        }
        // Tested once after the loop instead of at every pixel; the converted image is then
        // dropped.
        if (bad) {
            out.fail(IoError::Corrupt, "PNM: sample " + std::to_string(bad_value) + " exceeds maxval " +
                                           std::to_string(maxval));
            return nullptr;
        }
    }
    return detail::wrap_pixels(owned.release(), static_cast<int>(w), static_cast<int>(rows),
                               static_cast<int>(depth));
}

// Any depth other than 4 gets the P6 header, so a view must have depth 3 or 4 for header and
// samples to agree. A 4 x 2 RGB image gives 11 header bytes and 2 rows of 12, 35 in all.
bool encode_pnm(const ImageView& image, const SaveOptions&, EncodedFile& file, Outcome& out) {
    const std::string header =
        image.depth == 4 ? "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " +
                               std::to_string(image.height) +
                               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                         : "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    const std::size_t row = std::size_t(image.width) * image.depth;
    const std::size_t total = header.size() + row * image.height;
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(total));
    if (!buffer) return out.fail(IoError::OutOfMemory, "PNM: out of memory while encoding");
    // Reset only once the allocation has succeeded, so running out of memory leaves file as it
    // was. The buffer comes from malloc, so release must be free.
    file.reset();
    file.data = buffer;
    file.size = total;
    file.release = std::free;
    std::memcpy(buffer, header.data(), header.size());
    std::uint8_t* dst = buffer + header.size();
    // Rows without padding go in one copy. Otherwise they are copied one by one, since the file
    // format has no room for the view's padding.
    if (image.stride == row) {
        std::memcpy(dst, image.pixels, row * image.height);
    } else {
        for (std::uint32_t y = 0; y < image.height; ++y) std::memcpy(dst + y * row, image.row(y), row);
    }
    return true;
}

}  // namespace io_detail
}  // namespace imaging
