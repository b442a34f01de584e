// The canvas both programs draw on: made black at the asked size, refused with null for sizes the
// toolkit refuses, and the words that name the limit met.
#include "app/canvas.h"
#include "app/trail.h"
#include "imaging/imaging.h"

#include <FL/Fl_RGB_Image.H>

#include <gtest/gtest.h>

#include <string>

namespace {

class CanvasTest : public ::testing::Test {
protected:
    void TearDown() override {
        release_trail();
        imaging::discard_image(&canvas);
    }
};

TEST_F(CanvasTest, IsMadeBlackAtTheAskedSize) {
    ASSERT_TRUE(create_canvas(64, 36));
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->w(), 64);
    EXPECT_EQ(canvas->h(), 36);
    EXPECT_EQ(canvas->d(), 3);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(canvas->data()[0]);
    for (int i = 0; i < 64 * 36 * 3; ++i) ASSERT_EQ(p[i], 0) << i;
    // A drawn frame's trail on it is made without a refusal.
    EXPECT_EQ(build_and_blend_trail(), nullptr);
}

TEST_F(CanvasTest, SizesTheToolkitRefusesLeaveNoCanvas) {
    ASSERT_TRUE(create_canvas(8, 8));
    // 40000 x 40000 x 3 bytes is beyond 2^32: refused before anything is allocated.
    EXPECT_FALSE(create_canvas(40000, 40000));
    EXPECT_EQ(canvas, nullptr);
    EXPECT_FALSE(create_canvas(0, 10));
    EXPECT_FALSE(create_canvas(10, -1));
    EXPECT_EQ(canvas, nullptr);
}

TEST_F(CanvasTest, NoTrailDueIsNoRefusal) {
    // Without a canvas, and on one not higher than twice the margin (1600 wide: 40 on each
    // side, more than half of 60 rows), no trail is made and none was refused.
    EXPECT_EQ(build_and_blend_trail(), nullptr);
    ASSERT_TRUE(create_canvas(1600, 60));
    EXPECT_EQ(build_and_blend_trail(), nullptr);
    EXPECT_EQ(trail_image, nullptr);
    ASSERT_TRUE(create_canvas(1600, 81));  // 81 rows: a crop of 1 row, so a trail is due
    EXPECT_EQ(build_and_blend_trail(), nullptr);
    EXPECT_NE(trail_image, nullptr);
}

TEST(CanvasRefusal, NamesTheLimit) {
    // 37838 x 37838 x 3 = 4295142732 is the first square at or above 2^32 = 4294967296 bytes.
    EXPECT_EQ(canvas_refusal(37838, 37838),
              "a 37838 x 37838 canvas needs 4295142732 bytes (width x height x 3); the toolkit "
              "makes no image of 2^32 bytes (4 GiB) or more");
    // Below that limit the refusal can only be memory, and the text says how much there is.
    const std::string below = canvas_refusal(37837, 37837);
    EXPECT_EQ(below.rfind("a 37837 x 37837 canvas needs 4294915707 bytes (width x height x 3); "
                          "memory exhausted: ",
                          0),
              0u)
        << below;
    EXPECT_NE(below.find(" available of "), std::string::npos) << below;
    EXPECT_EQ(canvas_refusal(0, 5),
              "a 0 x 5 canvas has no pixels; width and height must be at least 1");
}

TEST(TrailRefusal, NamesTheStepTheCanvasAndTheMemory) {
    const std::string text = trail_refusal_text("rescale", 1280, 692);
    EXPECT_EQ(text.rfind("the toolkit refused the trail's rescale on the 1280 x 692 canvas: memory "
                         "exhausted: ",
                         0),
              0u)
        << text;
}

}  // namespace
