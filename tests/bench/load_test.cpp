// The load arithmetic of frame_bench: the two counters files read, and the CPUs other programs
// kept busy between two samples.
#include "bench/bench_support/load.h"

#include <gtest/gtest.h>

namespace {

using bench_support::CpuSample;
using bench_support::Load;

const char* const stat_before =
    "cpu  1000 50 400 90000 100 0 30 20 7 0\n"
    "cpu0 500 25 200 45000 50 0 15 10 0 0\n"
    "cpu1 500 25 200 45000 50 0 15 10 0 0\n"
    "intr 12345\nctxt 678\n";

TEST(ProcStat, ReadsTheAggregateLineAndCountsTheCpus) {
    CpuSample s;
    ASSERT_TRUE(bench_support::parse_proc_stat(stat_before, &s));
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.cpus, 2);
    EXPECT_EQ(s.busy, 1000u + 50 + 400 + 0 + 30 + 20);  // user nice system irq softirq steal
    EXPECT_EQ(s.total, s.busy + 90000 + 100);            // + idle iowait; guest is inside user
}

TEST(ProcStat, RefusesTextWithoutTheAggregateLine) {
    CpuSample s;
    EXPECT_FALSE(bench_support::parse_proc_stat("cpu0 1 2 3 4\n", &s));
    EXPECT_FALSE(bench_support::parse_proc_stat("", &s));
    EXPECT_FALSE(s.valid);
}

TEST(ProcessStat, SumsUtimeAndStimeAfterTheCommandName) {
    std::uint64_t ticks = 0;
    // A command name with spaces and parentheses must not shift the fields.
    ASSERT_TRUE(bench_support::parse_process_stat(
        "4242 (frame (x) bench) R 1 2 3 4 5 6 7 8 9 10 1500 250 0 0 20 0 16 0\n", &ticks));
    EXPECT_EQ(ticks, 1750u);
    EXPECT_FALSE(bench_support::parse_process_stat("4242 frame_bench R 1 2", &ticks));
    EXPECT_FALSE(bench_support::parse_process_stat("1 (x) R 1 2 3", &ticks));
}

CpuSample sample(int cpus, std::uint64_t busy, std::uint64_t total, std::uint64_t own) {
    CpuSample s;
    s.valid = true;
    s.cpus = cpus;
    s.busy = busy;
    s.total = total;
    s.own = own;
    return s;
}

TEST(LoadBetween, IsBusyTimeNotOursOverTheElapsedTime) {
    // 15 CPUs, 100 ticks pass on each (1500 in all); 1200 busy ticks, 240 of them ours:
    // (1200 - 240) / 100 = 9.6 CPUs busy with other programs.
    const Load load = bench_support::load_between(sample(15, 5000, 100000, 700),
                                                sample(15, 6200, 101500, 940));
    ASSERT_TRUE(load.known);
    EXPECT_EQ(load.cpus, 15);
    EXPECT_DOUBLE_EQ(load.other_busy_cpus, 9.6);
    EXPECT_TRUE(bench_support::machine_busy(load));
    EXPECT_EQ(bench_support::describe_other_cpus(load), "9.6 of 15 CPUs");
    EXPECT_EQ(bench_support::busy_warning(load),
              "machine busy: 9.6 of 15 CPUs in use by other programs; all-core figures "
              "understate this machine");
}

TEST(LoadBetween, OurOwnWorkIsNotCountedAsLoad) {
    // Every busy tick is ours: an idle machine however hard we work.
    const Load load = bench_support::load_between(sample(8, 0, 0, 0), sample(8, 800, 800, 800));
    ASSERT_TRUE(load.known);
    EXPECT_DOUBLE_EQ(load.other_busy_cpus, 0.0);
    EXPECT_FALSE(bench_support::machine_busy(load));
}

TEST(LoadBetween, IsLimitedToTheMachine) {
    // Our time counted a tick later than the system's: never below 0.
    EXPECT_DOUBLE_EQ(
        bench_support::load_between(sample(4, 100, 1000, 0), sample(4, 110, 1400, 30)).other_busy_cpus,
        0.0);
    // Busy above the elapsed time (counters read at slightly different moments): at most all.
    EXPECT_DOUBLE_EQ(
        bench_support::load_between(sample(4, 0, 0, 0), sample(4, 500, 400, 0)).other_busy_cpus, 4.0);
}

TEST(LoadBetween, IsUnknownWithoutTwoValidSamplesApart) {
    EXPECT_FALSE(bench_support::load_between(CpuSample{}, sample(4, 1, 10, 0)).known);
    EXPECT_FALSE(bench_support::load_between(sample(4, 1, 10, 0), CpuSample{}).known);
    EXPECT_FALSE(bench_support::load_between(sample(4, 1, 10, 0), sample(4, 1, 10, 0)).known);
    const Load unknown;
    EXPECT_FALSE(bench_support::machine_busy(unknown));
    EXPECT_EQ(bench_support::describe_other_cpus(unknown), "unknown");
}

TEST(MachineBusy, MeansMoreThanAQuarterOfTheCpus) {
    Load load;
    load.known = true;
    load.cpus = 16;
    load.other_busy_cpus = 4.0;
    EXPECT_FALSE(bench_support::machine_busy(load));
    load.other_busy_cpus = 4.05;
    EXPECT_TRUE(bench_support::machine_busy(load));
}

TEST(ReadCpuSample, ReadsThisMachine) {
    const CpuSample s = bench_support::read_cpu_sample();
    ASSERT_TRUE(s.valid);
    EXPECT_GE(s.cpus, 1);
    EXPECT_GE(s.total, s.busy);
}

}  // namespace
