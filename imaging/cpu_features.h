// Private to the toolkit: which processor features the vector loops may use. Not installed.
#ifndef IMAGING_CPU_FEATURES_H
#define IMAGING_CPU_FEATURES_H

#include <cstdlib>
#include <cstring>

namespace imaging {
namespace detail {

// True when the environment variable IMAGING_PORTABLE is 1: every operation then takes its
// portable loops even on a processor with AVX2 (the tests run the same checks both ways). Read
// once, at the first call.
inline bool portable_loops_forced() {
    static const bool forced = [] {
        const char* value = std::getenv("IMAGING_PORTABLE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return forced;
}

// True when the hand-vectorised loops may run: the processor has AVX2 (checked once) and the
// portable loops are not forced. They are picked at run time, since the build targets plain
// x86-64.
inline bool cpu_has_avx2() {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    static const bool available = !portable_loops_forced() && __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

// Marks a function compiled for AVX2 (only called after cpu_has_avx2()).
#if defined(__GNUC__) || defined(__clang__)
#define IMAGING_AVX2 __attribute__((target("avx2")))
#else
#define IMAGING_AVX2
#endif

}  // namespace detail
}  // namespace imaging

#endif  // IMAGING_CPU_FEATURES_H
