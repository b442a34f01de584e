// How busy other programs keep the machine while frame_bench measures: two samples of the
// kernel's CPU counters (/proc/stat) and of this process's own CPU time (/proc/self/stat), one
// before and one after a row, give the CPUs that other programs kept busy in between.
//
// The arithmetic is pure (two samples in, a figure out); reading the samples goes through one
// replaceable function (cpu_sampler), so that a test can supply samples of a busy machine.
#ifndef BENCH_SUPPORT_LOAD_H
#define BENCH_SUPPORT_LOAD_H

#include <cstdint>
#include <string>

namespace bench_support {

// One reading of the counters, in clock ticks (USER_HZ) summed over all CPUs.
struct CpuSample {
    bool valid = false;          // false when /proc/stat could not be read
    int cpus = 0;                // CPUs listed in /proc/stat (cpu0, cpu1, ...)
    std::uint64_t busy = 0;      // user + nice + system + irq + softirq + steal
    std::uint64_t total = 0;     // busy + idle + iowait
    std::uint64_t own = 0;       // this process: utime + stime (all its threads)
};

// The first "cpu " line of /proc/stat's text and the number of "cpuN" lines; false (sample
// untouched) when there is no such line.
bool parse_proc_stat(const std::string& text, CpuSample* sample);

// utime + stime (fields 14 and 15) of /proc/<pid>/stat's text, read after the ')' that ends the
// command name (which may hold spaces and parentheses); false when the text is not of that shape.
bool parse_process_stat(const std::string& text, std::uint64_t* ticks);

// The CPUs other programs kept busy between two samples.
struct Load {
    bool known = false;          // both samples valid and time passed between them
    int cpus = 0;                // CPUs of the machine (of the later sample)
    double other_busy_cpus = 0;  // busy CPU time not spent by this process / elapsed time
};

// (busy after - busy before - own after + own before) / ((total after - total before) / cpus),
// limited to 0 .. cpus. Unknown when a sample is invalid or no tick passed.
Load load_between(const CpuSample& before, const CpuSample& after);

// More than a quarter of the CPUs busy with other programs.
bool machine_busy(const Load& load);

// "9.6 of 15 CPUs" (one decimal); "unknown" for an unknown load.
std::string describe_other_cpus(const Load& load);

// "machine busy: 9.6 of 15 CPUs in use by other programs; all-core figures understate this
// machine"
std::string busy_warning(const Load& load);

// Reads /proc/stat and /proc/self/stat now; an invalid sample when /proc/stat is unreadable.
CpuSample read_cpu_sample();

// The sampler frame_bench uses: read_cpu_sample unless a test installs its own.
extern CpuSample (*cpu_sampler)();

// The test seam of the program: "9.6/15" makes cpu_sampler report a machine of 15 CPUs on which
// other programs keep 9.6 busy (100 ticks pass per CPU between two samples; this process's own
// time is the real one). Read from FRAME_BENCH_FAKE_LOAD by frame_bench's main. False, sampler
// unchanged, for text not of that shape.
bool install_fake_load(const char* text);

// The three figures of /proc/loadavg as numbers; false when unreadable.
bool read_load_average(double out[3]);

}  // namespace bench_support

#endif  // BENCH_SUPPORT_LOAD_H
