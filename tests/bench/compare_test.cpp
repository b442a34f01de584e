// frame_bench --compare: rows matched by thread count, the top rows, runs on another canvas or
// segment count flagged, and the text that puts them side by side.
#include "bench/frame_bench/compare.h"

#include <gtest/gtest.h>

namespace {

using frame_bench::NamedReport;
using frame_bench::Report;
using frame_bench::Row;

// Builds reports by hand from chosen frame rates and checks how they are matched and laid out side
// by side. row() turns a rate into times: 100 fps is 10 ms per frame and 1.25 ms for each stage.
// run() wraps a sweep of such rows with a label, a width and a segment count, and the tests vary
// the last two to make runs comparable or not. Nothing is measured, so the expected ratios follow
// from the rates given.
Row row(int threads, double fps) {
    Row r;
    r.threads = threads;
    r.frames = 10;
    r.frame_ms = 1000.0 / fps;
    for (int s = 0; s < frame_bench::stage_count; ++s) r.stage_ms[s] = r.frame_ms / 8;
    r.load.known = true;
    r.load.cpus = 16;
    return r;
}

// The sweep must not be empty, since its last row becomes the chosen one. The height is fixed, so
// canvases differ by width alone.
NamedReport run(const char* label, int width, int segments, std::vector<Row> sweep) {
    NamedReport n;
    n.label = label;
    n.file = std::string(label) + ".json";
    n.report.settings.width = width;
    n.report.settings.height = 692;
    n.report.settings.segments = segments;
    n.report.machine.host = std::string("host-") + label;
    n.report.machine.cpu_model = "Test CPU";
    n.report.machine.cpus_online = 16;
    n.report.sweep = sweep;
    n.report.chosen = sweep.back();
    return n;
}

TEST(Compare, MismatchNamesCanvasAndSegments) {
    const Report a = run("A", 1280, 1, {row(1, 100)}).report;
    EXPECT_EQ(frame_bench::mismatch(a, a), "");
    // The second report is described first; the first one is the reference, named after "against".
    EXPECT_EQ(frame_bench::mismatch(a, run("B", 640, 1, {row(1, 100)}).report),
              "canvas 640 x 692 against 1280 x 692");
    EXPECT_EQ(frame_bench::mismatch(a, run("B", 1280, 50, {row(1, 100)}).report),
              "50 segments against 1 segment");
    EXPECT_EQ(frame_bench::mismatch(a, run("B", 640, 50, {row(1, 100)}).report),
              "canvas 640 x 692 against 1280 x 692; 50 segments against 1 segment");
}

TEST(Compare, MatchesRowsByThreadCount) {
    const NamedReport a = run("A", 1280, 1, {row(1, 100), row(2, 190), row(4, 350), row(16, 700)});
    const NamedReport b = run("B", 1280, 1, {row(1, 80), row(2, 150), row(4, 300), row(8, 500)});
    // The union of both sweeps in rising order: 8 comes from B alone and 16 from A alone.
    EXPECT_EQ(frame_bench::all_thread_counts({a, b}), (std::vector<int>{1, 2, 4, 8, 16}));
    ASSERT_NE(frame_bench::row_at(b.report, 8), nullptr);
    EXPECT_DOUBLE_EQ(frame_bench::row_at(b.report, 8)->fps(), 500);
    // A thread count that was not measured gives null, not the nearest row.
    EXPECT_EQ(frame_bench::row_at(b.report, 16), nullptr);
    EXPECT_EQ(frame_bench::top_row(a.report)->threads, 16);
    EXPECT_EQ(frame_bench::top_row(b.report)->threads, 8);

    // Each speed-up is against the run's own one-thread row: at 2 threads 190 / 100 = 1.90 and 150
    // / 80 = 1.875, shown as 1.88. The ratio is 150 / 190 = 0.79. The searched strings include the
    // padding, so a change of column width breaks them.
    const std::string text = frame_bench::compare_text({a, b});
    // fps (speed-up) of each run, and B's fps over A's, per thread count.
    EXPECT_NE(text.find("      2    190.00 (1.90x)    150.00 (1.88x)     0.79"), std::string::npos)
        << text;
    // B has no row at 16 threads, so its figure and the ratio are both dashes.
    EXPECT_NE(text.find("     16    700.00 (7.00x)                 -        -"), std::string::npos)
        << text;
    // The top rows side by side, whatever their thread counts.
    EXPECT_NE(text.find("    top        700.00 @16         500.00 @8     0.71"), std::string::npos)
        << text;
    EXPECT_NE(text.find("ms per frame and stage at 1 thread"), std::string::npos) << text;
    EXPECT_NE(text.find("largest thread count (A 16, B 8)"), std::string::npos) << text;
    // Neither different hosts nor different sets of thread counts make runs incomparable.
    EXPECT_EQ(text.find("NOT COMPARABLE"), std::string::npos) << text;
}

TEST(Compare, FlagsARunOnAnotherCanvasAndGivesNoRatioForIt) {
    const NamedReport a = run("A", 1280, 1, {row(1, 100), row(2, 190)});
    const NamedReport b = run("B", 1280, 1, {row(1, 90), row(2, 170)});
    // Half the width means half the pixels, so a ratio of 400 / 100 would mislead.
    const NamedReport c = run("C", 640, 1, {row(1, 400), row(2, 760)});
    const std::string text = frame_bench::compare_text({a, b, c});
    EXPECT_NE(text.find("NOT COMPARABLE with A: canvas 640 x 692 against 1280 x 692"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("B/A"), std::string::npos) << text;
    EXPECT_EQ(text.find("C/A"), std::string::npos) << text;
}

}  // namespace
