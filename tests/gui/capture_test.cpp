// The captures on a real X display: a window of known content (two halves of red and blue with a
// green child) captured through fl_read_image and through Fl_Image_Surface, hidden and visible
// windows, the blurred capture at factor 0 and at a factor above the width, and the release of
// both ownership kinds. When DISPLAY is not set the program starts its own Xvfb for the run.
// GoogleTest comes before FL/x.H: Xlib's macros (None, Bool, ...) would break its templates.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using test_support::Bytes;
using test_support::bytes_of;

// A private Xvfb for the whole program when no display is set; it dies with the program.
class PrivateXServer : public ::testing::Environment {
public:
    static bool ready;

    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display && *display) {
            ready = true;
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            if (fds[1] != 3) {
                dup2(fds[1], 3);
                close(fds[1]);
            }
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (pid_ < 0 || number.empty()) return;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        ready = true;
    }

    void TearDown() override {
        if (pid_ <= 0) return;
        if (fl_display) fl_close_display();
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};
bool PrivateXServer::ready = false;

const auto* const kServer = ::testing::AddGlobalTestEnvironment(new PrivateXServer);

// A rectangle of one colour that counts how often it has been drawn.
class Patch : public Fl_Widget {
public:
    Patch(int x, int y, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
          int* draws)
        : Fl_Widget(x, y, w, h), r_(r), g_(g), b_(b), draws_(draws) {}
    void draw() override {
        fl_rectf(x(), y(), w(), h(), r_, g_, b_);
        ++*draws_;
    }

private:
    std::uint8_t r_, g_, b_;
    int* draws_;
};

constexpr int kW = 40, kH = 30;
constexpr int kChildX = 10, kChildY = 6, kChildW = 20, kChildH = 12;

// The expected depth-3 bytes of the window's rectangle (x0, y0, w, h).
Bytes expected_pixels(int x0, int y0, int w, int h) {
    Bytes out;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const bool child = x >= kChildX && x < kChildX + kChildW && y >= kChildY &&
                               y < kChildY + kChildH;
            if (child)
                out.insert(out.end(), {0, 255, 0});
            else if (x < kW / 2)
                out.insert(out.end(), {255, 0, 0});
            else
                out.insert(out.end(), {0, 0, 255});
        }
    return out;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateXServer::ready) GTEST_SKIP() << "no X display and no Xvfb";
        window_.reset(new Fl_Window(0, 0, kW, kH));
        left_ = new Patch(0, 0, kW / 2, kH, 255, 0, 0, &draws_);
        new Patch(kW / 2, 0, kW - kW / 2, kH, 0, 0, 255, &draws_);
        child_ = new Patch(kChildX, kChildY, kChildW, kChildH, 0, 255, 0, &draws_);
        window_->end();
    }
    void TearDown() override {
        if (window_) window_->hide();
        window_.reset();
        while (Fl::first_window()) Fl::first_window()->hide();
    }

    // Shows the window and waits (on FLTK's events, at most ten seconds) until it has been drawn.
    void show_and_wait_for_drawing() {
        window_->show();
        for (int i = 0; i < 100 && !(window_->shown() && window_->visible() && draws_ > 0); ++i)
            Fl::wait(0.1);
        ASSERT_TRUE(window_->shown());
        ASSERT_GT(draws_, 0) << "the window was never drawn";
        Fl::flush();
    }

    void move_to_origin_and_wait_for_drawing() {
        window_->position(0, 0);
        draws_ = 0;
        window_->redraw();
        for (int i = 0; i < 100 && !(window_->x() == 0 && window_->y() == 0 && draws_ > 0); ++i)
            Fl::wait(0.1);
        ASSERT_EQ(window_->x(), 0);
        ASSERT_EQ(window_->y(), 0);
        ASSERT_GT(draws_, 0);
        Fl::flush();
    }

    std::unique_ptr<Fl_Window> window_;
    Patch* left_ = nullptr;
    Patch* child_ = nullptr;
    int draws_ = 0;
};

TEST_F(Capture, WindowOfAHiddenWindowShowsCapturesAndHidesItAgain) {
    window_->hide();
    ASSERT_FALSE(window_->visible_r());
    Fl_RGB_Image* image = imaging::capture_window(window_.get());
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(window_->visible_r());
    EXPECT_FALSE(window_->shown());
    EXPECT_EQ(image->w(), kW);
    EXPECT_EQ(image->h(), kH);
    EXPECT_EQ(image->d(), 3);
    EXPECT_NE(image->alloc_array, 0);  // FLTK owns the array
    EXPECT_EQ(bytes_of(image), expected_pixels(0, 0, kW, kH));
    imaging::discard_image(&image);
    EXPECT_EQ(image, nullptr);
}

TEST_F(Capture, WindowOfANeverShownWindowShowsCapturesAndHidesIt) {
    ASSERT_FALSE(window_->shown());
    Fl_RGB_Image* image = imaging::capture_window(window_.get());
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(window_->shown());
    EXPECT_EQ(bytes_of(image), expected_pixels(0, 0, kW, kH));
    imaging::discard_image(&image);
}

TEST_F(Capture, WindowOfAVisibleWindowLeavesItShown) {
    show_and_wait_for_drawing();
    Fl_RGB_Image* image = imaging::capture_window(window_.get());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(window_->visible_r());
    EXPECT_TRUE(window_->shown());
    EXPECT_EQ(bytes_of(image), expected_pixels(0, 0, kW, kH));
    imaging::discard_image(&image);
}

TEST_F(Capture, WindowLeavesTheCallersClipInPlace) {
    show_and_wait_for_drawing();
    window_->make_current();
    fl_push_clip(5, 6, 10, 11);
    Fl_RGB_Image* image = imaging::capture_window(window_.get());
    int x = 0, y = 0, w = 0, h = 0;
    fl_clip_box(0, 0, kW, kH, x, y, w, h);
    fl_pop_clip();
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{5, 6, 10, 11}));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(bytes_of(image), expected_pixels(0, 0, kW, kH));
    imaging::discard_image(&image);
}

TEST_F(Capture, WidgetReadsItsRectangleFromTheCurrentWindow) {
    show_and_wait_for_drawing();
    window_->make_current();
    Fl_RGB_Image* child = imaging::capture_widget(child_);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->alloc_array, 0);  // toolkit-made
    EXPECT_EQ(child->d(), 3);
    EXPECT_EQ(bytes_of(child), expected_pixels(kChildX, kChildY, kChildW, kChildH));

    Fl_RGB_Image* left = imaging::capture_widget(left_);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(bytes_of(left), expected_pixels(0, 0, kW / 2, kH));

    // No widget: the first shown window. Its x() and y() are its place on the screen, so the
    // rectangle read is its own only when it sits at (0, 0).
    move_to_origin_and_wait_for_drawing();
    window_->make_current();
    ASSERT_EQ(Fl::first_window(), window_.get());
    Fl_RGB_Image* whole = imaging::capture_widget(nullptr);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(bytes_of(whole), expected_pixels(0, 0, kW, kH));

    imaging::discard_image(&child);
    imaging::discard_image(&left);
    imaging::discard_image(&whole);
    EXPECT_EQ(child, nullptr);
}

TEST_F(Capture, RefusesMissingAndEmptyTargets) {
    ASSERT_EQ(Fl::first_window(), nullptr);
    EXPECT_EQ(imaging::capture_widget(nullptr), nullptr);  // no widget and no shown window
    EXPECT_EQ(imaging::capture_window(nullptr), nullptr);
    EXPECT_EQ(imaging::capture_window_blurred(nullptr, 2), nullptr);

    Fl_Window flat(0, 0, kW, 0);
    flat.end();
    EXPECT_EQ(imaging::capture_window(&flat), nullptr);
    EXPECT_EQ(imaging::capture_window_blurred(&flat, 2), nullptr);
    EXPECT_FALSE(flat.shown());

    int draws = 0;
    Patch empty(0, 0, 0, 5, 1, 2, 3, &draws);
    EXPECT_EQ(imaging::capture_widget(&empty), nullptr);
}

TEST_F(Capture, BlurredWithFactorZeroKeepsTheSizeAndTheCapture) {
    // Both passes resample to the same size, which copies: the capture's own bytes come back.
    Fl_RGB_Image* blurred = imaging::capture_window_blurred(window_.get(), 0);
    ASSERT_NE(blurred, nullptr);
    EXPECT_FALSE(window_->shown());
    EXPECT_EQ(blurred->w(), kW);
    EXPECT_EQ(blurred->h(), kH);
    EXPECT_EQ(blurred->d(), 3);
    EXPECT_EQ(blurred->alloc_array, 0);  // toolkit-made, not an FLTK copy
    EXPECT_EQ(bytes_of(blurred), expected_pixels(0, 0, kW, kH));
    imaging::discard_image(&blurred);
}

TEST_F(Capture, BlurredWithAFactorAboveTheWidthShrinksToTen) {
    Fl_RGB_Image* blurred = imaging::capture_window_blurred(window_.get(), 100);
    ASSERT_NE(blurred, nullptr);
    EXPECT_EQ(blurred->w(), kW);
    EXPECT_EQ(blurred->h(), kH);
    EXPECT_EQ(blurred->alloc_array, 0);

    // The same passes spelled out on a capture: bilinear down to 10 x 10, B-spline back up.
    Fl_RGB_Image* capture = imaging::capture_window(window_.get());
    ASSERT_NE(capture, nullptr);
    Fl_RGB_Image* small = imaging::rescale(capture, 10, 10, imaging::ResizeFilterKind::Bilinear);
    ASSERT_NE(small, nullptr);
    Fl_RGB_Image* expected = imaging::rescale(small, kW, kH, imaging::ResizeFilterKind::BSpline);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(bytes_of(blurred), bytes_of(expected));
    EXPECT_NE(bytes_of(blurred), bytes_of(capture));

    for (Fl_RGB_Image** slot : {&blurred, &capture, &small, &expected}) {
        imaging::discard_image(slot);
        EXPECT_EQ(*slot, nullptr);
    }
}

}  // namespace
