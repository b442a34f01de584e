// The shared words and rules of the front ends (see vocabulary.h).
#include "frontend/vocabulary.h"

#include <cctype>
#include <climits>

namespace frontend {

namespace {

using imaging::FileFormat;
using imaging::ResizeFilterKind;

// Turns words typed by a user into colours, filters, presets and formats, and turns values back
// into words for messages and file names. Filters and formats share two lookups over tables of
// word, value and alias flag: one matches a lower-cased word against every row, the other finds a
// value's first row that is not an alias. Table words must therefore be lower case, and a value
// needs a row that is not an alias to have a name. The parsers write their result only on success.
// A separate pair of functions tests an image's size and words the refusal.
std::string lower(const std::string& text) {
    std::string s = text;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Shifts in four bits per digit. Nothing here limits the length: no digits give 0, and beyond
// eight the high ones fall off the top, so callers check the count themselves.
bool parse_hex(const std::string& digits, std::uint32_t* value) {
    std::uint32_t v = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    *value = v;
    return true;
}

template <typename Value>
const Word<Value>* find_word(const std::vector<Word<Value>>& words, const std::string& word) {
    const std::string w = lower(word);
    for (const Word<Value>& entry : words)
        if (w == entry.word) return &entry;
    return nullptr;
}

// Aliases are skipped, so Bilinear gives "bilinear" and not "triangle" or "linear"; a value with
// no such row gives none.
template <typename Value>
const char* own_word(const std::vector<Word<Value>>& words, Value value, const char* none) {
    for (const Word<Value>& entry : words)
        if (!entry.alias && entry.value == value) return entry.word;
    return none;
}

}  // namespace

// Built on the first call and kept for the whole run, so the returned reference stays valid. The
// row order is also the order of the printed list.
const std::vector<NamedColour>& colour_names() {
    static const std::vector<NamedColour> names = {
        {"black", 0x000000FFu},  {"white", 0xFFFFFFFFu},  {"red", 0xFF0000FFu},
        {"green", 0x008000FFu},  {"lime", 0x00FF00FFu},   {"blue", 0x0000FFFFu},
        {"yellow", 0xFFFF00FFu}, {"cyan", 0x00FFFFFFu},   {"magenta", 0xFF00FFFFu},
        {"gray", 0x808080FFu},   {"grey", 0x808080FFu},   {"orange", 0xFFA500FFu},
        {"purple", 0x800080FFu}, {"brown", 0xA52A2AFFu},  {"pink", 0xFFC0CBFFu},
        {"navy", 0x000080FFu},   {"transparent", 0x00000000u},
    };
    return names;
}

std::string colour_name_list() {
    std::string list;
    for (const NamedColour& c : colour_names()) {
        const std::string name = c.name;
        // Appended without a comma to read "gray (grey)", which works only while "grey" comes
        // directly after "gray" in the table.
        if (name == "grey") {
            list += " (grey)";
            continue;
        }
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

// A leading '#' commits the text to the hexadecimal forms, chosen by digit count; a bare "#" falls
// through to the names and matches none.
bool parse_colour(const std::string& text, Colour* colour) {
    if (text.size() > 1 && text[0] == '#') {
        const std::string digits = text.substr(1);
        std::uint32_t v = 0;
        if (!parse_hex(digits, &v)) return false;
        switch (digits.size()) {
            case 3: {
                // Multiplying by 17 repeats a hex digit: #F80 gives 15, 8 and 0, which become FF,
                // 88 and 00, so the packed value is 0xFF8800FF.
                const std::uint32_t r = (v >> 8) & 15, g = (v >> 4) & 15, b = v & 15;
                *colour = {(r * 17) << 24 | (g * 17) << 16 | (b * 17) << 8 | 0xFFu, false};
                return true;
            }
            case 6: *colour = {v << 8 | 0xFFu, false}; return true;
            case 8: *colour = {v, true}; return true;
            default: return false;
        }
    }
    // The size of 10 means exactly eight digits after "0x", so the alpha byte must be written out.
    if (text.size() == 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint32_t v = 0;
        if (!parse_hex(text.substr(2), &v)) return false;
        *colour = {v, true};
        return true;
    }
    const std::string name = lower(text);
    for (const NamedColour& c : colour_names()) {
        // A name counts as carrying alpha when its low byte is not FF, which in this table holds
        // for "transparent" alone.
        if (name == c.name) {
            *colour = {c.rgba, (c.rgba & 0xFFu) != 0xFFu};
            return true;
        }
    }
    return false;
}

const std::vector<Word<ResizeFilterKind>>& filter_words() {
    static const std::vector<Word<ResizeFilterKind>> words = {
        {"box", ResizeFilterKind::Box, false},
        {"bilinear", ResizeFilterKind::Bilinear, false},
        {"triangle", ResizeFilterKind::Bilinear, true},
        {"linear", ResizeFilterKind::Bilinear, true},
        {"bicubic", ResizeFilterKind::Bicubic, false},
        {"mitchell", ResizeFilterKind::Bicubic, true},
        {"cubic", ResizeFilterKind::Bicubic, true},
        {"lanczos3", ResizeFilterKind::Lanczos3, false},
        {"lanczos", ResizeFilterKind::Lanczos3, true},
        {"bspline", ResizeFilterKind::BSpline, false},
        {"b-spline", ResizeFilterKind::BSpline, true},
    };
    return words;
}

bool parse_filter(const std::string& word, ResizeFilterKind* kind) {
    const Word<ResizeFilterKind>* w = find_word(filter_words(), word);
    if (w) *kind = w->value;
    return w != nullptr;
}

const char* filter_name(ResizeFilterKind kind) {
    return own_word(filter_words(), kind, "unknown");
}

const std::vector<const char*>& preset_names() {
    static const std::vector<const char*> names = {"blur", "blurmore", "sharpen", "sharpenmore"};
    return names;
}

// Compares without lowering the word, unlike the filter and format lookups: "sharpen" gives 2,
// "Sharpen" gives -1.
int find_preset(const std::string& word) {
    for (std::size_t i = 0; i < preset_names().size(); ++i)
        if (word == preset_names()[i]) return int(i);
    return -1;
}

const std::vector<Word<FileFormat>>& format_words() {
    static const std::vector<Word<FileFormat>> words = {
        {"png", FileFormat::Png, false}, {"jpeg", FileFormat::Jpeg, false},
        {"jpg", FileFormat::Jpeg, true}, {"bmp", FileFormat::Bmp, false},
        {"pnm", FileFormat::Pnm, false}, {"ppm", FileFormat::Pnm, true},
        {"pgm", FileFormat::Pnm, true},  {"pam", FileFormat::Pnm, true},
        {"webp", FileFormat::Webp, false}, {"tiff", FileFormat::Tiff, false},
        {"tif", FileFormat::Tiff, true},  {"gif", FileFormat::Gif, false},
    };
    return words;
}

// One leading dot is dropped before the lookup, so ".JPG" is read as "jpg" and gives Jpeg; "."
// alone leaves an empty word and fails.
bool parse_format(const std::string& word, FileFormat* format) {
    const Word<FileFormat>* w =
        find_word(format_words(), !word.empty() && word[0] == '.' ? word.substr(1) : word);
    if (w) *format = w->value;
    return w != nullptr;
}

const char* format_word(FileFormat format) {
    return own_word(format_words(), format, "unknown");
}

std::string format_extension(FileFormat format) {
    // The shortest word of the format: ".jpg" rather than ".jpeg".
    const char* best = nullptr;
    // The strict comparison keeps the earlier row on a tie: Pnm's four words are equally long, so
    // it gives ".pnm", while Tiff gives ".tif".
    for (const Word<FileFormat>& w : format_words())
        if (w.value == format && (!best || std::string(w.word).size() < std::string(best).size()))
            best = w.word;
    return "." + std::string(best ? best : "png");
}

std::string format_name_list() {
    return word_list(format_words());
}

std::string format_extension_list() {
    std::string list;
    for (const Word<FileFormat>& w : format_words())
        list += (list.empty() ? "." : ", .") + std::string(w.word);
    return list;
}

// With both sides at most INT_MAX, width * height stays below 2^62, but multiplying by depth as
// well could overflow, so the limit is divided instead. For 32768 x 32768 x 4, 1073741824 exceeds
// 1073741823 and the image, at exactly 2^32 bytes, is refused. A zero side fits, and testing depth
// first also avoids dividing by zero.
bool image_fits(std::uint64_t width, std::uint64_t height, std::uint64_t depth) {
    if (width > INT_MAX || height > INT_MAX || depth > INT_MAX) return false;
    return !(width && height && depth && width * height > 0xFFFFFFFFull / depth);
}

// Meant for sizes image_fits has refused: it repeats only the side test and takes anything else to
// be the byte limit, so a size that fits would get that message too.
std::string image_size_refusal(std::uint64_t width, std::uint64_t height, std::uint64_t depth) {
    const std::string size =
        std::to_string(width) + " x " + std::to_string(height) + " x " + std::to_string(depth);
    if (width > INT_MAX || height > INT_MAX || depth > INT_MAX)
        return "a " + size + " image has a side beyond the toolkit's largest, 2147483647";
    return "a " + size + " image needs 2^32 bytes or more, beyond the toolkit's limit";
}

}  // namespace frontend
