// The fps figure, the label text and the once-a-second report condition on a wrapping counter.
#include "app/fps_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Returns the label text for a figure, so that tests can compare it as a string.
std::string label_for(float fps) {
    char text[label_text_size];
    // The buffer starts full of non-zero bytes, so the string ends in the right place only if
    // format_fps_label writes its own terminator. A zeroed buffer would hide a missing one.
    std::memset(text, 'x', sizeof text);
    format_fps_label(text, fps);
    return text;
}

// Frames start 25 ms apart but last 20, so the 5 ms gaps must stay out of busy_ms: 50 x 20 = 1000
// ms gives 50 fps, while counting the gaps would give 1250 ms and 40 fps.
TEST(FpsReport, FiftyFramesOfTwentyMillisecondsShowFifty) {
    FrameCounters counters;
    std::uint32_t tick = 123456;
    for (int i = 0; i < 50; ++i) {
        count_frame(counters, tick, tick + 20);
        tick += 25;
    }
    EXPECT_EQ(counters.busy_ms, 1000u);
    EXPECT_EQ(counters.frames_since_report, 50u);
    const float fps = frames_per_second(counters.frames_since_report, counters.busy_ms);
    EXPECT_EQ(fps, 50.0f);
    EXPECT_EQ(label_for(fps), "Multi thread drawing performance : 50.00 fps ... ");
}

TEST(FpsReport, NoMeasuredTimeShowsInfinity) {
    const float fps = frames_per_second(7, 0);
    // isinf also accepts minus infinity, hence the sign check.
    EXPECT_TRUE(std::isinf(fps) && fps > 0);
    EXPECT_EQ(label_for(fps), "Multi thread drawing performance : inf fps ... ");
}

TEST(FpsReport, FigureIsSinglePrecisionDivisionFirst) {
    // 1000 / 3 rounded to float, then times 7: differs from the double-precision result.
    const float fps = frames_per_second(7, 3);
    // The comparison is exact, so a change in the order or precision of the arithmetic can fail
    // here even when the two-decimal label stays the same.
    EXPECT_EQ(fps, (1000.0f / 3.0f) * 7.0f);
    EXPECT_EQ(label_for(fps), "Multi thread drawing performance : 2333.33 fps ... ");
    EXPECT_EQ(label_for(1234.567f), "Multi thread drawing performance : 1234.57 fps ... ");
}

TEST(FpsReport, FrameTimeSurvivesCounterWrap) {
    FrameCounters counters;
    // A non-zero start shows that the frame's time is added to the total and does not replace it.
    counters.busy_ms = 5;
    // Modulo 2^32, 0x10 - 0xFFFFFFF0 is 0x20, so the frame lasts 32 ms although its end reads
    // lower than its start.
    count_frame(counters, 0xFFFFFFF0u, 0x00000010u);
    EXPECT_EQ(counters.busy_ms, 5u + 32u);
    EXPECT_EQ(counters.frames_since_report, 1u);
}

struct ReportCase {
    std::uint32_t last_report_ms;
    std::uint32_t now;
    bool due;
};

class ReportDueTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportDueTest, MoreThanASecondSinceLastReport) {
    const ReportCase& c = GetParam();
    // report_due takes the current time first, while ReportCase lists the last report first. Both
    // are 32-bit unsigned, so swapping them would still compile.
    EXPECT_EQ(report_due(c.now, c.last_report_ms), c.due)
        << "last " << c.last_report_ms << " now " << c.now;
}

// A report is due when the unsigned difference exceeds 1000, so exactly 1000 is not enough. From
// 0xFFFFFFF6, 10 ms before the wrap, to 1500 is 1510 ms, hence due. Test names are built from the
// two times and must be unique, so a pair can appear only once.
INSTANTIATE_TEST_SUITE_P(
    Ticks, ReportDueTest,
    ::testing::Values(ReportCase{5000, 5000, false}, ReportCase{5000, 6000, false},
                      ReportCase{5000, 6001, true}, ReportCase{5000, 90000, true},
                      // The counter wraps between the two reads.
                      ReportCase{0xFFFFFF00u, 0xFFFFFF00u + 1000u, false},
                      ReportCase{0xFFFFFF00u, 0xFFFFFF00u + 1001u, true},
                      ReportCase{0xFFFFFFF6u, 1500, true},
                      // Shortly after a wrap now - 1000 itself wraps; only 100 ms have passed.
                      ReportCase{100, 200, false}, ReportCase{0, 999, false},
                      ReportCase{0, 1001, true}),
    [](const ::testing::TestParamInfo<ReportCase>& info) {
        // "last_5000_now_6001"
        return "last_" + std::to_string(info.param.last_report_ms) + "_now_" +
               std::to_string(info.param.now);
    });

}  // namespace
