// Gathering the machine and build description (see machine.h).
#include "bench/frame_bench/machine.h"

#include "bench/bench_support/files.h"
#include "bench/bench_support/load.h"
#include "frame_bench_build_info.h"

#include <sched.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <sstream>

namespace frame_bench {

using namespace bench_support;

namespace {

// Drops spaces and tabs at both ends, and at the end a carriage return too. Text of spaces and
// tabs alone returns early, because substr would throw if it were given npos as its start.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

int processors_available() {
    cpu_set_t set;
    // A failed call or an empty mask counts as one processor, so callers get at least 1 and can
    // use it as a thread count.
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 1) return 1;
    return CPU_COUNT(&set);
}

std::string cpu_model_from_cpuinfo(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Ten characters are compared, so the shorter key "model" does not match.
        if (line.compare(0, 10, "model name") != 0) continue;
        const std::size_t colon = line.find(':');
        // Only the first colon separates key from value; later ones stay in the name. Returning
        // here ignores the entries of the other processors.
        if (colon != std::string::npos) return trimmed(line.substr(colon + 1));
    }
    return std::string();
}

std::uint64_t memory_total_from_meminfo(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 9, "MemTotal:") != 0) continue;
        // Extraction skips the padding after the key: "MemTotal:   16384 kB" gives 16384, returned
        // as 16777216 bytes.
        std::istringstream fields(line.substr(9));
        std::uint64_t kib = 0;
        std::string unit;
        if (fields >> kib) return kib * 1024u;
    }
    return 0;
}

MachineInfo gather_machine_info() {
    MachineInfo m;
    utsname names{};
    // When uname fails, host and kernel stay empty, and machine_name puts "unnamed machine" for
    // the host.
    if (uname(&names) == 0) {
        m.host = names.nodename;
        m.kernel = std::string(names.sysname) + " " + names.release;
    }
    m.cpu_model = cpu_model_from_cpuinfo(read_text_file("/proc/cpuinfo"));
    if (m.cpu_model.empty()) m.cpu_model = "unknown processor";
    m.cores = processors_available();
    const CpuSample sample = read_cpu_sample();
    // Without a valid sample the affinity count stands in, which can be smaller than the number of
    // CPUs online.
    m.cpus_online = sample.valid ? sample.cpus : m.cores;
    m.memory_bytes = memory_total_from_meminfo(read_text_file("/proc/meminfo"));
    m.compiler = FRAME_BENCH_COMPILER;
    m.build_type = FRAME_BENCH_BUILD_TYPE;
    m.build_flags = FRAME_BENCH_BUILD_FLAGS;
    m.openmp_runtime = "imaging thread pool";
    m.openmp_version = 0;
    m.wait_policy = "spin, then sleep";
    const char* threads = std::getenv("OMP_NUM_THREADS");
    // A std::string must not be assigned a null pointer, so an unset variable becomes "", the same
    // as one set to nothing.
    m.omp_num_threads = threads ? threads : "";
    m.project_version = FRAME_BENCH_PROJECT_VERSION;
    m.git_revision = FRAME_BENCH_GIT_REVISION;
    return m;
}

std::string machine_name(const MachineInfo& machine) {
    std::string name = machine.host.empty() ? "unnamed machine" : machine.host;
    // The parentheses are needed because + binds tighter than the conditional operator.
    name += " (" + (machine.cpu_model.empty() ? std::string("unknown processor") : machine.cpu_model);
    name += ", " + std::to_string(machine.cpus_online > 0 ? machine.cpus_online : machine.cores) +
            " CPUs)";
    return name;
}

}  // namespace frame_bench
