// The busy machine through the sampler seam: a row measured while the supplied samples say other
// programs keep 9.6 of 15 CPUs busy carries that load, and the chart and the figure to quote say
// so; a quiet machine's chart has no warning.
#include "bench/bench_support/load.h"
#include "bench/frame_bench/measure.h"
#include "bench/frame_bench/svg.h"
#include "bench/frame_bench/text.h"

#include <gtest/gtest.h>

namespace {

using bench_support::CpuSample;

// Puts an invented sampler behind bench_support::cpu_sampler, so that measure_row runs real frames
// while the load it records is known in advance. measured() sets other_cpus and fills a small
// report, supplied_sample() turns that figure and the call count into counters, and the tests read
// the load and the texts made from it. The count must start at 0 for each test, which SetUp sees
// to; TearDown puts the real reader back for later tests.
int calls = 0;
double other_cpus = 0.0;

// 15 CPUs, 100 ticks each between two calls, `other_cpus` of them busy with other programs and
// this process's own time on top of it.
CpuSample supplied_sample() {
    ++calls;
    CpuSample s;
    s.valid = true;
    s.cpus = 15;
    // The counters grow with each call because the load is worked out from the difference between
    // two samples, not from one sample alone.
    s.total = static_cast<std::uint64_t>(calls) * 1500u;
    s.own = static_cast<std::uint64_t>(calls) * 37u;
    // With 9.6 the first call gives 960 + 37 = 997 and the second 1920 + 74 = 1994. The difference
    // of 997, less 37 of our own, leaves 960 over 100 ticks: 9.6 CPUs. Adding 0.5 rounds to the
    // nearest tick, as the product may fall just below a whole number.
    s.busy = static_cast<std::uint64_t>(calls * 100 * other_cpus + 0.5) + s.own;
    return s;
}

class BusyMachine : public ::testing::Test {
protected:
    void SetUp() override {
        calls = 0;
        bench_support::cpu_sampler = supplied_sample;
    }
    void TearDown() override { bench_support::cpu_sampler = bench_support::read_cpu_sample; }

    frame_bench::Report measured(double other) {
        // Must be set before measure_row, which calls the sampler while it runs.
        other_cpus = other;
        frame_bench::Report report;
        report.settings.width = 96;
        report.settings.height = 54;
        report.settings.frames = 2;
        report.settings.warmup = 1;
        report.settings.settle = 2;
        report.machine.host = "testhost";
        report.machine.cpu_model = "Test CPU";
        report.machine.cpus_online = 15;
        report.chosen_reason = "--threads";
        std::string error;
        // EXPECT and not ASSERT: an ASSERT returns without a value, which does not compile in a
        // function that returns a report.
        EXPECT_TRUE(frame_bench::measure_row(report.settings, 2, nullptr, &report.chosen, &error))
            << error;
        return report;
    }
};

TEST_F(BusyMachine, TheRowCarriesTheSuppliedLoadAndTheChartWarns) {
    const frame_bench::Report report = measured(9.6);
    EXPECT_EQ(calls, 2);  // before and after the row
    ASSERT_TRUE(report.chosen.load.known);
    EXPECT_NEAR(report.chosen.load.other_busy_cpus, 9.6, 1e-9);
    EXPECT_TRUE(bench_support::machine_busy(report.busiest()));

    const std::vector<std::string> title = frame_bench::chart_title(report);
    ASSERT_EQ(title.size(), 3u);
    EXPECT_EQ(title[0], "drawperf frame on testhost (Test CPU, 15 CPUs)");
    // The segment count is the default of the settings, since measured() leaves it alone.
    EXPECT_EQ(title[1], "96 x 54 canvas, 1 segment, 2 frames per thread count; other programs "
                        "kept 9.6 of 15 CPUs busy");
    EXPECT_EQ(title[2], "machine busy: 9.6 of 15 CPUs in use by other programs; all-core figures "
                        "understate this machine");
    // Colour, weight and text are searched as one string, so the warning cannot pass as ordinary
    // text.
    const std::string svg = frame_bench::sweep_svg(report);
    EXPECT_NE(svg.find("fill=\"#c00000\" font-weight=\"bold\">machine busy: 9.6 of 15 CPUs in use "
                       "by other programs; all-core figures understate this machine</text>"),
              std::string::npos)
        << svg;
    EXPECT_NE(frame_bench::quote_text(report).find("other programs kept 9.6 of 15 CPUs busy"),
              std::string::npos);
}

TEST_F(BusyMachine, AQuietMachineHasNoWarning) {
    const frame_bench::Report report = measured(0.5);
    EXPECT_NEAR(report.chosen.load.other_busy_cpus, 0.5, 1e-9);
    // The limit is a quarter of the CPUs, 15 / 4 = 3.75, and 0.5 lies below it.
    EXPECT_FALSE(bench_support::machine_busy(report.busiest()));
    EXPECT_EQ(frame_bench::chart_title(report).size(), 2u);
    EXPECT_EQ(frame_bench::sweep_svg(report).find("machine busy"), std::string::npos);
}

// 40000 x 40000 x 3 = 4800000000 exceeds 2^32 = 4294967296, so the exact figure in the message
// also shows that the product did not wrap at 32 bits.
TEST_F(BusyMachine, ACanvasOfFourGibibytesIsRefusedWithTheLimit) {
    frame_bench::Settings settings;
    settings.width = 40000;
    settings.height = 40000;
    frame_bench::Row row;
    std::string error;
    EXPECT_FALSE(frame_bench::measure_row(settings, 1, nullptr, &row, &error));
    EXPECT_EQ(error, "a 40000 x 40000 canvas needs 4800000000 bytes (width x height x 3); the "
                     "toolkit makes no image of 2^32 bytes (4 GiB) or more");
}

}  // namespace
