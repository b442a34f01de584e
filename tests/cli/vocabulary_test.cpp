// The vocabulary the command shares with the Python module (frontend/vocabulary.h): the command's
// keyword arguments are its tables, every word reads back to its value, and the image-size rule
// holds at its edges. (tests/python/test_vocabulary.py runs both front ends on every word.)
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/operations.h"
#include "frontend/vocabulary.h"
#include "imaging/io.h"

namespace {

// Compares a rule's keywords with a shared word table entry by entry, so order matters as well as
// content. The table's typed values are cast to int because that is how they are compared with the
// rule's, and a table alias must be a hidden keyword.
template <typename Value>
void expect_keywords_are(const cli::ArgRule& rule, const std::vector<frontend::Word<Value>>& words) {
    // The sizes must match before the loop indexes both lists with the same i. A failure here
    // returns from this helper only, and the calling test carries on.
    ASSERT_EQ(rule.keywords.size(), words.size()) << rule.name;
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_STREQ(rule.keywords[i].word, words[i].word);
        EXPECT_EQ(rule.keywords[i].value, int(words[i].value));
        EXPECT_EQ(rule.keywords[i].hidden, words[i].alias);
    }
}

// Arguments are looked up by position, args[1] for the filter and args[0] for the preset, so
// reordering an operation's arguments breaks this test.
TEST(Vocabulary, TheCommandsFilterAndPresetArgumentsAreTheSharedTables) {
    for (const char* name : {"rescale", "fit"}) {
        const cli::Operation* op = cli::find_operation(name);
        ASSERT_NE(op, nullptr);
        expect_keywords_are(op->args[1], frontend::filter_words());
        EXPECT_STREQ(op->args[1].default_text, "lanczos3");
    }
    // The default is held twice, as the argument's text and as this constant, so a change of
    // default has to touch both.
    EXPECT_EQ(frontend::default_resize_filter, imaging::ResizeFilterKind::Lanczos3);
    const cli::ArgRule& preset = cli::find_operation("convolve")->args[0];
    ASSERT_EQ(preset.keywords.size(), 4u);
    const char* presets[] = {"blur", "blurmore", "sharpen", "sharpenmore"};
    // A preset's number is its position in the keyword list: blur is 0 and sharpenmore is 3.
    // Reordering the words would change what each number selects.
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(preset.keywords[i].word, presets[i]);
        EXPECT_EQ(frontend::find_preset(presets[i]), i);
    }
    EXPECT_EQ(frontend::find_preset("emboss"), -1);
}

TEST(Vocabulary, EveryWordReadsBackInAnyCaseAndNamesItsOwnWord) {
    std::set<std::string> seen;
    for (const auto& w : frontend::filter_words()) {
        // insert reports false for a word already in the set, so a duplicate in the table fails
        // here.
        EXPECT_TRUE(seen.insert(w.word).second) << w.word;
        imaging::ResizeFilterKind kind{};
        std::string upper = w.word;
        // toupper is undefined for negative values other than EOF, hence the cast through unsigned
        // char.
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        ASSERT_TRUE(frontend::parse_filter(upper, &kind)) << w.word;
        EXPECT_EQ(kind, w.value);
    }
    EXPECT_STREQ(frontend::filter_name(imaging::ResizeFilterKind::Bicubic), "bicubic");
    // own is the word given back for the parsed format, which can differ from the one read: PGM
    // reads as Pnm and comes back as pnm, with extension .pnm.
    struct Case {
        const char* word;
        imaging::FileFormat format;
        const char* own;
        const char* extension;
    };
    const Case formats[] = {
        {"png", imaging::FileFormat::Png, "png", ".png"},   {"JPEG", imaging::FileFormat::Jpeg, "jpeg", ".jpg"},
        {".jpg", imaging::FileFormat::Jpeg, "jpeg", ".jpg"}, {"bmp", imaging::FileFormat::Bmp, "bmp", ".bmp"},
        {"pnm", imaging::FileFormat::Pnm, "pnm", ".pnm"},   {"PGM", imaging::FileFormat::Pnm, "pnm", ".pnm"},
        {"ppm", imaging::FileFormat::Pnm, "pnm", ".pnm"},   {"pam", imaging::FileFormat::Pnm, "pnm", ".pnm"},
    };
    for (const Case& c : formats) {
        imaging::FileFormat f{};
        ASSERT_TRUE(frontend::parse_format(c.word, &f)) << c.word;
        EXPECT_EQ(f, c.format) << c.word;
        EXPECT_STREQ(frontend::format_word(f), c.own);
        EXPECT_EQ(frontend::format_extension(f), c.extension);
    }
    imaging::FileFormat f{};
    EXPECT_FALSE(frontend::parse_format("xcf", &f));
    // Every format word is an extension the file layer knows as that format.
    for (const auto& w : frontend::format_words())
        EXPECT_EQ(imaging::format_from_extension(("x." + std::string(w.word)).c_str()), w.value)
            << w.word;
}

TEST(Vocabulary, ColourWords) {
    struct Case {
        const char* text;
        imaging::Rgba rgba;
        bool has_alpha;
    };
    // Values are packed as RRGGBBAA. Three digits are each doubled, so #1a2 becomes 11 AA 22, and
    // a colour without alpha gets FF. has_alpha records that alpha was given, which also holds for
    // the word transparent.
    const Case cases[] = {{"#fff", 0xFFFFFFFFu, false},       {"#1a2", 0x11AA22FFu, false},
                          {"#102030", 0x102030FFu, false},    {"#10203040", 0x10203040u, true},
                          {"0X10203040", 0x10203040u, true},  {"Navy", 0x000080FFu, false},
                          {"grey", 0x808080FFu, false},       {"transparent", 0x00000000u, true}};
    for (const Case& c : cases) {
        frontend::Colour colour;
        ASSERT_TRUE(frontend::parse_colour(c.text, &colour)) << c.text;
        EXPECT_EQ(colour.rgba, c.rgba) << c.text;
        EXPECT_EQ(colour.has_alpha, c.has_alpha) << c.text;
    }
    // Refused are digit counts such as 2 and 5, three digits after 0x although # allows them, an
    // unknown word, and a right length with non-hex digits.
    for (const char* bad : {"", "#", "#ff", "#fffff", "0x123", "octarine", "#ggg"}) {
        frontend::Colour colour;
        EXPECT_FALSE(frontend::parse_colour(bad, &colour)) << bad;
    }
}

TEST(Vocabulary, TheImageSizeRuleAtItsEdges) {
    EXPECT_TRUE(frontend::image_fits(65535, 65536, 1));   // 2^32 - 65536 bytes
    EXPECT_FALSE(frontend::image_fits(65536, 65536, 1));  // 2^32 bytes
    // 1431655765 * 3 is 4294967295, the largest byte count accepted; one more pixel makes
    // 4294967298.
    EXPECT_TRUE(frontend::image_fits(1, 1431655765, 3));  // 2^32 - 1 bytes
    EXPECT_FALSE(frontend::image_fits(1, 1431655766, 3));
    EXPECT_TRUE(frontend::image_fits(2147483647, 1, 1));
    // Only 2^31 bytes, well under the byte limit, but the side is one more than INT_MAX.
    EXPECT_FALSE(frontend::image_fits(2147483648ull, 1, 1));
    EXPECT_FALSE(frontend::image_fits(0, 4000000000ull, 4));  // a side beyond INT_MAX
    // A zero side is accepted as long as the other side is in range.
    EXPECT_TRUE(frontend::image_fits(0, 5, 4));
    EXPECT_NE(frontend::image_size_refusal(70000, 70000, 4).find("70000 x 70000 x 4"),
              std::string::npos);
}

}  // namespace
