// frame_bench's text: the progress line a terminal shows while a row runs, a row of the table
// with its load, and the closing figure to quote.
#include "bench/frame_bench/text.h"

#include <gtest/gtest.h>

namespace {

// Checks the exact text that progress_text, row_text and quote_text return, spacing included. The
// last two tests take their input from report_at, which fills just the fields those functions are
// tested on.
TEST(FrameBenchText, ProgressLineNamesThreadsFramesAndTimeLeft) {
    // Time left rounds up to whole seconds: 5.2 shows as 6.
    EXPECT_EQ(frame_bench::progress_text(8, 4, 5, 37, 110, 5.2),
              "  threads 8 (row 4 of 5): 37 of 110 frames, about 6 s left");
    // A slightly negative estimate must show as 0, with no minus sign.
    EXPECT_EQ(frame_bench::progress_text(1, 1, 1, 110, 110, -0.1),
              "  threads 1 (row 1 of 1): 110 of 110 frames, about 0 s left");
}

frame_bench::Report report_at(int threads, double frame_ms, double other, bool known) {
    frame_bench::Report r;
    r.settings.width = 1280;
    r.settings.height = 692;
    r.settings.segments = 1;
    r.chosen.threads = threads;
    r.chosen.frame_ms = frame_ms;
    r.chosen.load.known = known;
    r.chosen.load.cpus = 15;
    r.chosen.load.other_busy_cpus = other;
    r.chosen_reason = "all cores";
    return r;
}

TEST(FrameBenchText, RowEndsWithTheLoadOfOtherPrograms) {
    const frame_bench::Report r = report_at(15, 4.0, 2.25, true);
    const std::string row = frame_bench::row_text(r.chosen, 50.0);
    // rfind from position 0 can match only at the start, so this is a prefix test; 4 ms a frame is
    // 1000 / 4 = 250 fps.
    EXPECT_EQ(row.rfind("     15    250.00     4.000", 0), 0u) << row;
    EXPECT_NE(row.find("     5.00x"), std::string::npos) << row;  // 250 fps against 50
    // 2.25 is exact in binary, so it is a tie and goes to the even digit, 2.2.
    EXPECT_EQ(row.substr(row.size() - 10), "      2.2\n") << row;  // 2.25 to one decimal
    // With known false the load is a question mark, even though the number is 0.
    const std::string unknown = frame_bench::row_text(report_at(1, 4.0, 0, false).chosen, 0.0);
    EXPECT_EQ(unknown.substr(unknown.size() - 10), "        ?\n") << unknown;
}

TEST(FrameBenchText, QuoteNamesFigureCanvasAndLoad) {
    EXPECT_EQ(frame_bench::quote_text(report_at(15, 4.0, 0.14, true)),
              "to compare machines, quote: 250.00 fps at 15 threads (all cores), 1280 x 692 "
              "canvas, 1 segment; other programs kept 0.1 of 15 CPUs busy");
}

}  // namespace
