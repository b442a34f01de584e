// Window geometry, label size and the display box's settings.
#include "app/render_loop.h"
#include "app/window.h"
#include "imaging/imaging.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the size arithmetic on given numbers, then builds one real window and inspects the
// toolkit objects that result. A GeometryCase holds a work area, the two-thirds flag and the
// expected geometry, which the parameterised test compares field by field. The window test works
// through the globals main_window, display_box and canvas; it has no fixture, so it releases and
// clears them itself at its end.
struct GeometryCase {
    int x, y, w, h;
    bool two_thirds;
    WindowGeometry expected;
};

class WindowGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(WindowGeometryTest, TopLeftOfWorkArea) {
    const GeometryCase& c = GetParam();
    const WindowGeometry g = window_geometry(c.x, c.y, c.w, c.h, c.two_thirds);
    EXPECT_EQ(g.x, c.expected.x);
    EXPECT_EQ(g.y, c.expected.y);
    EXPECT_EQ(g.width, c.expected.width);
    EXPECT_EQ(g.height, c.expected.height);
}

// The division truncates first: 1040 / 3 = 346, doubled 692, where 1040 * 2 / 3 would give 693.
// The position passes through unchanged, negative coordinates included.
INSTANTIATE_TEST_SUITE_P(
    WorkAreas, WindowGeometryTest,
    ::testing::Values(GeometryCase{0, 0, 1920, 1040, true, {0, 0, 1280, 692}},
                      GeometryCase{0, 0, 1920, 1040, false, {0, 0, 1920, 1040}},
                      // Truncated before doubling: 1001 / 3 * 2 = 666, 1600 / 3 * 2 = 1066.
                      GeometryCase{0, 0, 1600, 1001, true, {0, 0, 1066, 666}},
                      GeometryCase{1920, 30, 1280, 994, true, {1920, 30, 852, 662}},
                      GeometryCase{-1280, -40, 1280, 1024, false, {-1280, -40, 1280, 1024}}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) {
        // "area_1920x1040_at_0_0_two_thirds"; a negative coordinate reads "minus1280".
        auto number = [](int v) { return (v < 0 ? "minus" : "") + std::to_string(v < 0 ? -v : v); };
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique. The suffix tells the first two cases apart, which share one work area.
        const GeometryCase& c = info.param;
        return "area_" + number(c.w) + "x" + number(c.h) + "_at_" + number(c.x) + "_" +
               number(c.y) + (c.two_thirds ? "_two_thirds" : "_full");
    });

// 500 / 40 = 12 is raised to 14, while 599 / 40 truncates to 14 by itself, so 600 is the first
// height above the minimum.
TEST(WindowLabel, SizeIsHeightOverFortyButAtLeastFourteen) {
    EXPECT_EQ(label_size_for_height(500), 14);
    EXPECT_EQ(label_size_for_height(599), 14);
    EXPECT_EQ(label_size_for_height(600), 15);
    EXPECT_EQ(label_size_for_height(800), 20);
    EXPECT_EQ(label_size_for_height(1040), 26);
}

TEST(MainWindow, BoxFillsWindowAndShowsTheBlackCanvas) {
    build_main_window(WindowGeometry{10, 20, 300, 800});
    ASSERT_NE(main_window, nullptr);
    ASSERT_NE(display_box, nullptr);
    ASSERT_NE(canvas, nullptr);

    EXPECT_STREQ(main_window->label(), "Multi-thread drawing performance checker, Orvel.");
    EXPECT_EQ(main_window->x(), 10);
    EXPECT_EQ(main_window->y(), 20);
    EXPECT_EQ(main_window->children(), 1);
    EXPECT_EQ(main_window->child(0), display_box);
    EXPECT_EQ(main_window->callback(), &on_main_window_close);
    EXPECT_EQ(main_window->user_data(), nullptr);

    // A child's position is relative to its window, so it is 0, 0 and not 10, 20.
    EXPECT_EQ(display_box->x(), 0);
    EXPECT_EQ(display_box->y(), 0);
    EXPECT_EQ(display_box->w(), 300);
    EXPECT_EQ(display_box->h(), 800);
    EXPECT_EQ(display_box->label(), nullptr);
    EXPECT_EQ(display_box->box(), FL_FLAT_BOX);
    EXPECT_EQ(display_box->color(), 0u);
    EXPECT_EQ(display_box->labelfont(), FL_COURIER);
    EXPECT_EQ(display_box->labelsize(), 20);
    EXPECT_EQ(display_box->labelcolor(), 0xFFFFFFFFu);
    EXPECT_EQ(display_box->align(), 0x210u);
    EXPECT_EQ(display_box->image(), canvas);

    EXPECT_EQ(canvas->w(), 300);
    EXPECT_EQ(canvas->h(), 800);
    EXPECT_EQ(canvas->d(), 3);
    // Reads the pixels as one run of 300 x 800 x 3 = 720000 bytes, which relies on rows without
    // padding.
    const unsigned char* px = reinterpret_cast<const unsigned char*>(canvas->data()[0]);
    bool all_black = true;
    for (int i = 0; i < 300 * 800 * 3; ++i) all_black = all_black && px[i] == 0;
    EXPECT_TRUE(all_black);

    imaging::discard_image(&canvas);
    // An FLTK group deletes its children, so the box goes with the window and its pointer is only
    // cleared; deleting it too would free it twice.
    delete main_window;
    main_window = nullptr;
    display_box = nullptr;
}

}  // namespace
