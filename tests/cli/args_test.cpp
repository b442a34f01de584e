// Reading the command's words: colours in every accepted form, sizes and their resolution for an
// image, and numbers (fractions, percentages) against what a user means by them.
#include "cli/args.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds words to the command line's parsers and compares the values they store, or checks that
// they refuse the word. Colours, sizes and plain numbers go straight to their own functions. The
// last two tests go through read_argument, where an ArgRule supplies the type and range and the
// result is an ArgValue or a Failure with a status and message.
TEST(Args, ColoursInEveryForm) {
    struct Case {
        const char* text;
        imaging::Rgba rgba;
        bool has_alpha;
    };
    // A three-digit colour doubles each digit, so #f80 becomes FF8800. Without an alpha part the
    // colour is opaque (FF) and has_alpha stays false; eight digits set has_alpha even when the
    // alpha written is ff.
    const Case cases[] = {
        {"#204080", 0x204080FFu, false},   {"#20408080", 0x20408080u, true},
        {"0x20408080", 0x20408080u, true}, {"0X204080ff", 0x204080FFu, true},
        {"#f80", 0xFF8800FFu, false},      {"#FFFFFF", 0xFFFFFFFFu, false},
        {"white", 0xFFFFFFFFu, false},     {"Red", 0xFF0000FFu, false},
        {"grey", 0x808080FFu, false},      {"transparent", 0x00000000u, true},
    };
    for (const Case& c : cases) {
        cli::Color color;
        ASSERT_TRUE(cli::parse_color(c.text, &color)) << c.text;
        EXPECT_EQ(color.rgba, c.rgba) << c.text;
        EXPECT_EQ(color.has_alpha, c.has_alpha) << c.text;
    }
    // The 0x form with six digits is refused although #204080 with six is accepted, and bare
    // digits without a prefix are no colour.
    for (const char* bad :
         {"#12345", "#1234567", "0x123456", "0x1234567890", "#ggg", "reddish", "", "#", "204080"}) {
        cli::Color color;
        EXPECT_FALSE(cli::parse_color(bad, &color)) << bad;
    }
}

TEST(Args, SizesResolveForAnImage) {
    struct Case {
        cli::SizeRequest::Kind kind;
        std::uint64_t width, height;
        double percent;
        std::uint64_t w, h;  // for a 640 x 427 image
    };
    // A side left out follows the image's proportions: height 100 gives 640 * 100 / 427 = 149.88,
    // so 150. At 0.01 percent the width would be 0.064, which is raised to 1.
    const Case cases[] = {
        {cli::SizeRequest::Exact, 100, 50, 0, 100, 50},
        {cli::SizeRequest::WidthOnly, 320, 0, 0, 320, 214},   // 213.5 rounds up
        {cli::SizeRequest::HeightOnly, 0, 100, 0, 150, 100},  // 149.88
        {cli::SizeRequest::Percent, 0, 0, 50, 320, 214},
        {cli::SizeRequest::Percent, 0, 0, 0.01, 1, 1},  // never below 1
    };
    for (const Case& c : cases) {
        cli::SizeRequest request;
        request.kind = c.kind;
        request.width = c.width;
        request.height = c.height;
        request.percent = c.percent;
        std::uint64_t w = 0, h = 0;
        cli::resolve_size(request, 640, 427, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST(Args, NumbersAsUsersWriteThem) {
    double v = 0;
    EXPECT_TRUE(cli::parse_real("1/16", &v));
    // 1/16 is exact in binary, so plain equality is enough.
    EXPECT_EQ(v, 0.0625);
    EXPECT_TRUE(cli::parse_real("-2.5e1", &v));
    EXPECT_EQ(v, -25.0);
    EXPECT_TRUE(cli::parse_real(".5", &v));
    EXPECT_EQ(v, 0.5);
    // C's strtod would take nan, inf and 0x10, and the leading part of 1,5 or 2x; the parser has
    // to be stricter and use the whole word.
    for (const char* bad : {"nan", "inf", "0x10", "1/0", "1e", "", "-", "1,5", "2x"})
        EXPECT_FALSE(cli::parse_real(bad, &v)) << bad;
    std::int64_t i = 0;
    EXPECT_TRUE(cli::parse_integer("-20", &i));
    EXPECT_EQ(i, -20);
    // Twenty digits exceed the 64-bit range, about 9.2e18; this must fail, not wrap or clamp.
    EXPECT_FALSE(cli::parse_integer("99999999999999999999", &i));
    EXPECT_FALSE(cli::parse_integer("4.0", &i));

    cli::ArgRule opacity{"OPACITY", cli::ArgType::Real, true, nullptr, 0, 1, "", {}};
    // With percent_ok, 40% is read as 0.4, and the range 0..1 applies to that fraction, so 140% is
    // 1.4 and out of range.
    opacity.percent_ok = true;
    cli::ArgValue value;
    EXPECT_FALSE(cli::read_argument("op", opacity, {"40%"}, &value).failed());
    EXPECT_EQ(value.real, 0.4);
    // The word can be read but its value is not allowed, hence exit_refused and not exit_usage;
    // the message quotes the word as typed.
    const cli::Failure f = cli::read_argument("op", opacity, {"140%"}, &value);
    EXPECT_EQ(f.status, cli::exit_refused);
    EXPECT_EQ(f.message, "op: OPACITY 140% is out of range (0..1)");
}

TEST(Args, SegmentListsTakeAColourAfterTheirFourNumbers) {
    cli::ArgRule segments{"SEGMENTS", cli::ArgType::Segments, false, nullptr, -1e9, 1e9, "", {}};
    cli::ArgValue value;
    // Stops the test on failure, since the checks below index into the list.
    ASSERT_FALSE(
        cli::read_argument("op", segments, {"1,2,3,4,#ff0000", "5,6,7,8"}, &value).failed());
    ASSERT_EQ(value.segments.size(), 2u);
    EXPECT_TRUE(value.segments[0].has_color);
    EXPECT_EQ(value.segments[0].color, 0xFF0000FFu);
    EXPECT_FALSE(value.segments[1].has_color);
    EXPECT_EQ(value.segments[1].x1, 5);
    EXPECT_EQ(value.segments[1].y2, 8);
    // A colour before the fourth number makes the word unreadable, which is a usage error.
    EXPECT_EQ(cli::read_argument("op", segments, {"1,2,#ff0000,3,4"}, &value).status,
              cli::exit_usage);
}

}  // namespace
