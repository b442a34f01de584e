// What a frame_bench report must carry to be compared with one from another machine: the
// processor, its CPUs and memory, the kernel, the compiler and build, the threading runtime and
// its waiting, and the project's version and revision.
#ifndef FRAME_BENCH_MACHINE_H
#define FRAME_BENCH_MACHINE_H

#include <cstdint>
#include <string>

namespace frame_bench {

struct MachineInfo {
    std::string host;             // the node name (uname)
    std::string cpu_model;        // /proc/cpuinfo's first "model name"
    int cores = 0;                // processors this process may run on (processors_available)
    int cpus_online = 0;          // CPUs the kernel lists in /proc/stat
    std::uint64_t memory_bytes = 0;  // MemTotal of /proc/meminfo
    std::string kernel;           // "Linux 6.1.0-18-amd64"
    std::string compiler;         // "GNU 12.2.0"
    std::string build_type;       // CMAKE_BUILD_TYPE of the build folder
    std::string build_flags;      // the compiler flags of that build type
    // The threading runtime (reports of older builds name their OpenMP library here), its
    // OpenMP version (0: none) and how its idle threads wait.
    std::string openmp_runtime;   // "imaging thread pool", or e.g. "libgomp.so.1"
    int openmp_version = 0;
    std::string wait_policy;      // "spin, then sleep", or an OMP_WAIT_POLICY
    std::string omp_num_threads;  // OMP_NUM_THREADS as set, or "" when unset
    std::string project_version;  // drawperf's version
    std::string git_revision;     // the revision at configure time ("+" when modified)
};

// The processors this process may run on (its affinity mask).
int processors_available();

// The first "model name" value of /proc/cpuinfo's text (trimmed), or "" when there is none.
std::string cpu_model_from_cpuinfo(const std::string& text);

// MemTotal of /proc/meminfo's text in bytes, or 0.
std::uint64_t memory_total_from_meminfo(const std::string& text);

// This machine, this build and this process's environment.
MachineInfo gather_machine_info();

// "host (AMD EPYC, 15 CPUs)"; what the chart's title and the comparison name a run by.
std::string machine_name(const MachineInfo& machine);

}  // namespace frame_bench

#endif  // FRAME_BENCH_MACHINE_H
