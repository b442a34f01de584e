// The words both front ends (the imaging command in cli/ and the Python module in python/) read,
// and the rules and defaults they share: colours, resampling filters, preset kernels, file
// formats, the toolkit's image-size limit and the default resize filter. Each list is a table, so
// that a new word is one line here and both front ends accept it at once.
#ifndef FRONTEND_VOCABULARY_H
#define FRONTEND_VOCABULARY_H

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/io.h"

namespace frontend {

// ---- colours --------------------------------------------------------------------------------------

// A colour as written: the packed 0xRRGGBBAA value and whether the text carried an alpha byte
// (#RRGGBBAA, 0xRRGGBBAA, "transparent") or not (#RGB, #RRGGBB, other names: alpha FF).
struct Colour {
    imaging::Rgba rgba = 0x000000FFu;
    bool has_alpha = false;
};

struct NamedColour {
    const char* name;
    imaging::Rgba rgba;
};
// The colour names, lower case (compared without regard to case).
const std::vector<NamedColour>& colour_names();
// "black, white, ..., gray (grey), ..., transparent", for help text and messages.
std::string colour_name_list();
// Reads #RGB, #RRGGBB, #RRGGBBAA, 0xRRGGBBAA (8 hex digits) or a colour name; false when the text
// is none of these.
bool parse_colour(const std::string& text, Colour* colour);

// ---- keywords ---------------------------------------------------------------------------------------

// One accepted word and the value it stands for; aliases are accepted but not listed in help.
template <typename Value>
struct Word {
    const char* word;
    Value value;
    bool alias;
};

// Resampling filters: box, bilinear, bicubic (Mitchell-Netravali), lanczos3, bspline, and their
// aliases (triangle, linear, mitchell, cubic, lanczos, b-spline).
const std::vector<Word<imaging::ResizeFilterKind>>& filter_words();
// The word (any case), false when it names no filter.
bool parse_filter(const std::string& word, imaging::ResizeFilterKind* kind);
// The filter's own name ("lanczos3").
const char* filter_name(imaging::ResizeFilterKind kind);
// The filter a resize uses when none is named, in both front ends: Lanczos3 keeps edges sharp when
// shrinking photographs (the common resize) with little ringing.
constexpr imaging::ResizeFilterKind default_resize_filter = imaging::ResizeFilterKind::Lanczos3;

// The preset convolution kernels of imaging::make_preset_kernel, in order: blur, blurmore,
// sharpen, sharpenmore.
const std::vector<const char*>& preset_names();
// The preset's index in preset_names (exact lower-case word), -1 when none.
int find_preset(const std::string& word);

// File formats by name: png, jpeg (jpg), bmp, pnm (ppm, pgm, pam), webp, tiff (tif), gif. Every
// word is also an extension the file layer knows.
const std::vector<Word<imaging::FileFormat>>& format_words();
// The word (any case, a leading '.' allowed), false when it names no format.
bool parse_format(const std::string& word, imaging::FileFormat* format);
// The format's own name ("png", "jpeg"), "unknown" for any other value.
const char* format_word(imaging::FileFormat format);
// The extension a file of the format gets (".png", ".jpg"), ".png" for any other value.
std::string format_extension(imaging::FileFormat format);
// "png, jpeg, bmp, pnm" (names) or ".png, .jpg, .jpeg, ..." (every word as an extension).
std::string format_name_list();
std::string format_extension_list();

// A comma-separated list of the words that are not aliases.
template <typename Value>
std::string word_list(const std::vector<Word<Value>>& words) {
    std::string list;
    for (const Word<Value>& w : words) {
        if (w.alias) continue;
        list += (list.empty() ? "" : ", ") + std::string(w.word);
    }
    return list;
}

// ---- the size rule ----------------------------------------------------------------------------------

// Whether a width x height x depth image fits the toolkit: every side at most INT_MAX and fewer than
// 2^32 bytes of pixels.
bool image_fits(std::uint64_t width, std::uint64_t height, std::uint64_t depth);
// "a 70000 x 70000 x 4 image needs 2^32 bytes or more, beyond the toolkit's limit" (or the side
// that is too long): why image_fits refuses.
std::string image_size_refusal(std::uint64_t width, std::uint64_t height, std::uint64_t depth);

}  // namespace frontend

#endif  // FRONTEND_VOCABULARY_H
