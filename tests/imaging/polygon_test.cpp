// imaging::fill_polygon: painted pixels and the crossing text on standard output for convex,
// clipped and self-intersecting shapes, the reversed colour byte order, uncache() and refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using imaging::PolygonVertex;
using test_support::Bytes;
using test_support::bytes_of;

struct Filled {
    std::vector<std::string> rows;  // one string per image row, '#' painted, '.' not
    std::string printed;            // everything written on standard output
};

// Fills a black w x h depth-3 image with white and returns its rows and the printed text.
Filled fill(int w, int h, const std::vector<PolygonVertex>& corners) {
    test_support::Image image(imaging::create_filled_image(w, h, 3, 0x000000FFu));
    testing::internal::CaptureStdout();
    imaging::fill_polygon(image.get(), corners.data(), std::uint32_t(corners.size()), 0xFFFFFFFFu);
    Filled out;
    out.printed = testing::internal::GetCapturedStdout();
    const Bytes b = bytes_of(image.get());
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x) row += b[(std::size_t(y) * w + x) * 3] ? '#' : '.';
        out.rows.push_back(row);
    }
    return out;
}

std::string repeat(const std::string& line, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += line;
    return s;
}

TEST(FillPolygon, SquareFillsRowsThreeToSixAndPrintsFourLines) {
    const Filled f = fill(10, 10, {{2, 2}, {6, 2}, {6, 6}, {2, 6}});
    const std::vector<std::string> expected = {
        "..........", "..........", "..........", "..#####...", "..#####...",
        "..#####...", "..#####...", "..........", "..........", ".........."};
    EXPECT_EQ(f.rows, expected);
    EXPECT_EQ(f.printed, repeat("2.00, 6.00, \n", 4));
}

TEST(FillPolygon, PrintsFractionalCrossingsWithTwoDecimals) {
    // The slanted edge crosses row c at 7c/3.
    const Filled f = fill(9, 4, {{0, 0}, {7, 3}, {0, 3}});
    EXPECT_EQ(f.printed, "0.00, 2.33, \n0.00, 4.67, \n0.00, 7.00, \n");
    const std::vector<std::string> expected = {".........", "###......", "#####....", "########."};
    EXPECT_EQ(f.rows, expected);
}

TEST(FillPolygon, SpansAreCutAtTheEdgesAndPrintedUncut) {
    struct Case {
        std::vector<PolygonVertex> corners;
        std::vector<std::string> rows;
        std::string printed;
    };
    const Case cases[] = {
        // Beyond the right edge: filled up to column w - 1.
        {{{5, 1}, {20, 1}, {20, 4}, {5, 4}},
         {"..........", "..........", ".....#####", ".....#####", ".....#####", ".........."},
         repeat("5.00, 20.00, \n", 3)},
        // Beyond the left edge: filled from column 0.
        {{{-7, 1}, {3, 1}, {3, 4}, {-7, 4}},
         {"..........", "..........", "####......", "####......", "####......", ".........."},
         repeat("-7.00, 3.00, \n", 3)},
        // Taller than the image: only rows 0 .. h - 1 are considered.
        {{{1, -5}, {3, -5}, {3, 20}, {1, 20}},
         {".###......", ".###......", ".###......", ".###......", ".###......", ".###......"},
         repeat("1.00, 3.00, \n", 6)},
        // Wholly right or left of the image: printed, nothing painted.
        {{{12, 0}, {15, 0}, {15, 9}, {12, 9}},
         {"..........", "..........", "..........", "..........", "..........", ".........."},
         repeat("12.00, 15.00, \n", 5)},
        {{{-9, 0}, {0, 0}, {0, 9}, {-9, 9}},
         {"..........", "..........", "..........", "..........", "..........", ".........."},
         repeat("-9.00, 0.00, \n", 5)},
        // Corners at the integer limits: the differences do not overflow.
        {{{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}},
         {"##########", "##########", "##########", "##########", "##########", "##########"},
         repeat("-2147483648.00, 2147483647.00, \n", 6)},
    };
    for (const Case& c : cases) {
        const Filled f = fill(10, 6, c.corners);
        EXPECT_EQ(f.rows, c.rows) << c.printed;
        EXPECT_EQ(f.printed, c.printed);
    }
}

TEST(FillPolygon, SelfIntersectingShapesFollowTheEvenOddRule) {
    // A bow tie: row c crosses at 0, c, 8 - c and 8, leaving the middle empty. On row 8 the
    // first pair is (0, 0), and a pair whose right crossing is not above 0 paints nothing.
    const Filled bow = fill(10, 10, {{0, 0}, {8, 8}, {8, 0}, {0, 8}});
    const std::vector<std::string> bow_rows = {
        "..........", "##.....##.", "###...###.", "####.####.", "#########.",
        "####.####.", "###...###.", "##.....##.", "........#.", ".........."};
    EXPECT_EQ(bow.rows, bow_rows);
    std::string bow_text;
    for (int c = 1; c <= 8; ++c) {
        const int low = c < 8 - c ? c : 8 - c;
        bow_text +=
            "0.00, " + std::to_string(low) + ".00, " + std::to_string(8 - low) + ".00, 8.00, \n";
    }
    EXPECT_EQ(bow.printed, bow_text);

    // The same square traced twice: every row crosses 2, 2, 6, 6, so only the outline columns
    // are painted (a non-zero winding rule would fill it).
    const Filled twice =
        fill(10, 10, {{2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}, {6, 2}, {6, 6}, {2, 6}});
    const std::vector<std::string> twice_rows = {
        "..........", "..........", "..........", "..#...#...", "..#...#...",
        "..#...#...", "..#...#...", "..........", "..........", ".........."};
    EXPECT_EQ(twice.rows, twice_rows);
    EXPECT_EQ(twice.printed, repeat("2.00, 2.00, 6.00, 6.00, \n", 4));
}

TEST(FillPolygon, WritesItsColourInReverseByteOrderUnlikeDrawLine) {
    Bytes px(4 * 3 * 4, 0x11);
    test_support::CountingImage image(px, 4, 3, 4);
    const std::vector<PolygonVertex> corners = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
    testing::internal::CaptureStdout();
    imaging::fill_polygon(&image, corners.data(), 4, 0x5555FFFFu);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(image.uncached, 1);
    EXPECT_EQ(Bytes(px.begin() + 4 * 4, px.begin() + 4 * 4 + 4), (Bytes{0xFF, 0x55, 0x55, 0x11}));

    imaging::draw_line(&image, 0, 0, 3, 0, 0x5555FFFFu);
    EXPECT_EQ(Bytes(px.begin(), px.begin() + 4), (Bytes{0x55, 0x55, 0xFF, 0x11}));

    // 0xFF000000 paints blue: byte 2 takes the top byte.
    testing::internal::CaptureStdout();
    imaging::fill_polygon(&image, corners.data(), 4, 0xFF000000u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Bytes(px.begin() + 4 * 4, px.begin() + 4 * 4 + 4), (Bytes{0, 0, 0xFF, 0x11}));
}

TEST(FillPolygon, RunsOnImagesWithoutRowsOrColumns) {
    const std::vector<PolygonVertex> corners = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
    Bytes one(1, 0x22);
    test_support::CountingImage no_rows(one, 4, 0, 3);
    testing::internal::CaptureStdout();
    imaging::fill_polygon(&no_rows, corners.data(), 4, 0xFFFFFFFFu);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(no_rows.uncached, 1);

    test_support::CountingImage no_columns(one, 0, 3, 3);
    testing::internal::CaptureStdout();
    imaging::fill_polygon(&no_columns, corners.data(), 4, 0xFFFFFFFFu);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), repeat("0.00, 4.00, \n", 2));
    EXPECT_EQ(no_columns.uncached, 1);
    EXPECT_EQ(one[0], 0x22);
}

TEST(FillPolygon, RefusalsWriteNothingAndDoNotUncache) {
    const std::vector<PolygonVertex> corners = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
    Bytes rgb(5 * 4 * 3, 0);
    Bytes two(5 * 4 * 2, 0);
    test_support::CountingImage good(rgb, 5, 4, 3);
    test_support::CountingImage shallow(two, 5, 4, 2);
    test_support::CountingImage no_pixels(5, 4, 3);
    testing::internal::CaptureStdout();
    imaging::fill_polygon(nullptr, corners.data(), 4, 0xFFFFFFFFu);
    imaging::fill_polygon(&good, nullptr, 4, 0xFFFFFFFFu);
    imaging::fill_polygon(&good, corners.data(), 2, 0xFFFFFFFFu);
    imaging::fill_polygon(&shallow, corners.data(), 4, 0xFFFFFFFFu);
    imaging::fill_polygon(&no_pixels, corners.data(), 4, 0xFFFFFFFFu);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(good.uncached + shallow.uncached + no_pixels.uncached, 0);
    EXPECT_EQ(rgb, Bytes(5 * 4 * 3, 0));
    EXPECT_EQ(two, Bytes(5 * 4 * 2, 0));
}

}  // namespace
