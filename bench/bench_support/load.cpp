// The CPU counters and the load arithmetic (see load.h).
#include "bench/bench_support/load.h"

#include "bench/bench_support/files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench_support {

// Figures collect in locals and are stored only at the end, which keeps the sample untouched on
// failure. The own field is left to the caller.
bool parse_proc_stat(const std::string& text, CpuSample* sample) {
    std::istringstream lines(text);
    std::string line;
    bool found = false;
    int cpus = 0;
    std::uint64_t busy = 0, total = 0;
    while (std::getline(lines, line)) {
        // The space after "cpu" tells the summed line from the "cpu0", "cpu1" lines counted below.
        if (line.compare(0, 4, "cpu ") == 0) {
            std::istringstream fields(line.substr(4));
            // user nice system idle iowait irq softirq steal (guest time is inside user already)
            std::uint64_t v[8] = {};
            int n = 0;
            while (n < 8 && fields >> v[n]) ++n;
            // The first four columns are required; later ones that are absent count as 0. For
            // example, "cpu 10 0 5 80 5" gives busy 15 and total 100.
            if (n < 4) return false;
            busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
            total = busy + v[3] + v[4];
            found = true;
        } else if (line.compare(0, 3, "cpu") == 0 && line.size() > 3 && line[3] >= '0' &&
                   line[3] <= '9') {
            ++cpus;
        }
    }
    if (!found) return false;
    sample->valid = true;
    // At least one CPU is reported, because load_between divides by this count.
    sample->cpus = cpus > 0 ? cpus : 1;
    sample->busy = busy;
    sample->total = total;
    return true;
}

bool parse_process_stat(const std::string& text, std::uint64_t* ticks) {
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 1));
    // After the name: field 3 (state) ... field 15 (stime); utime is field 14.
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    // Fields are read as strings since the state is a letter; only 14 and 15 must be whole
    // numbers.
    for (int index = 3; index <= 15; ++index) {
        if (!(fields >> field)) return false;
        if (index == 14 || index == 15) {
            char* end = nullptr;
            const unsigned long long value = std::strtoull(field.c_str(), &end, 10);
            if (end == field.c_str() || *end != '\0') return false;
            (index == 14 ? utime : stime) = value;
        }
    }
    *ticks = utime + stime;
    return true;
}

Load load_between(const CpuSample& before, const CpuSample& after) {
    Load load;
    load.cpus = after.cpus;
    // The totals are unsigned, so a later total that is not larger must be turned away before the
    // subtraction, which would give zero or wrap around.
    if (!before.valid || !after.valid || after.total <= before.total || after.cpus <= 0)
        return load;
    // The total sums all CPUs, so dividing by their number gives elapsed ticks. With 15 CPUs, a
    // total up by 1500, busy by 1060 and own by 100, elapsed is 100 and the result is (1060 - 100)
    // / 100 = 9.6.
    const double elapsed = static_cast<double>(after.total - before.total) / after.cpus;
    // Converting before subtracting lets a difference be negative instead of wrapping; the clamp
    // then lifts a negative result to 0.
    const double busy = static_cast<double>(after.busy) - static_cast<double>(before.busy);
    const double own = static_cast<double>(after.own) - static_cast<double>(before.own);
    load.known = true;
    load.other_busy_cpus = std::clamp((busy - own) / elapsed, 0.0, static_cast<double>(after.cpus));
    return load;
}

bool machine_busy(const Load& load) {
    // Exactly a quarter is not busy. Dividing by 4.0 keeps the fraction, so 15 CPUs give a limit
    // of 3.75.
    return load.known && load.other_busy_cpus > load.cpus / 4.0;
}

std::string describe_other_cpus(const Load& load) {
    if (!load.known) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f of %d CPUs", load.other_busy_cpus, load.cpus);
    return text;
}

std::string busy_warning(const Load& load) {
    return "machine busy: " + describe_other_cpus(load) +
           " in use by other programs; all-core figures understate this machine";
}

// The sample stays valid with own at 0 when only the process's file cannot be parsed.
CpuSample read_cpu_sample() {
    CpuSample sample;
    if (!parse_proc_stat(read_text_file("/proc/stat"), &sample)) return CpuSample{};
    std::uint64_t own = 0;
    if (parse_process_stat(read_text_file("/proc/self/stat"), &own)) sample.own = own;
    return sample;
}

CpuSample (*cpu_sampler)() = read_cpu_sample;

namespace {

double fake_other_cpus = 0.0;
int fake_cpus = 0;
// Counts the fake samples taken since install_fake_load, and so acts as the fake clock.
std::uint64_t fake_step = 0;

// Each call moves the clock on by 100 ticks per CPU. For "9.6/15" the total grows by 1500 and busy
// by 960 plus the real own time, which load_between subtracts again to reach 9.6.
CpuSample fake_cpu_sample() {
    const CpuSample real = read_cpu_sample();
    CpuSample sample;
    sample.valid = true;
    sample.cpus = fake_cpus;
    ++fake_step;
    sample.own = real.own;
    sample.total = fake_step * 100u * static_cast<std::uint64_t>(fake_cpus);
    sample.busy = static_cast<std::uint64_t>(static_cast<double>(fake_step) * 100.0 * fake_other_cpus +
                                             0.5) +
                  real.own;
    return sample;
}

}  // namespace

bool install_fake_load(const char* text) {
    if (!text) return false;
    double other = 0;
    int cpus = 0;
    char tail = 0;
    // The trailing %c catches leftover text: "9.6/15x" converts three items and "9.6" only one, so
    // both are refused.
    if (std::sscanf(text, "%lf/%d%c", &other, &cpus, &tail) != 2 || cpus <= 0 || other < 0 ||
        other > cpus)
        return false;
    fake_other_cpus = other;
    fake_cpus = cpus;
    fake_step = 0;
    cpu_sampler = fake_cpu_sample;
    return true;
}

bool read_load_average(double out[3]) {
    std::ifstream in("/proc/loadavg");
    return static_cast<bool>(in >> out[0] >> out[1] >> out[2]);
}

}  // namespace bench_support
