// The switch that forces the portable loops: with IMAGING_PORTABLE=1 in the environment (the
// second run of the reference tests sets it) no vector loop may be chosen; without it the
// processor decides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "imaging/detail.h"

namespace {

TEST(PortableLoops, TheEnvironmentSwitchTurnsTheVectorLoopsOff) {
    const char* value = std::getenv("IMAGING_PORTABLE");
    const bool forced = value && std::strcmp(value, "1") == 0;
    EXPECT_EQ(imaging::detail::portable_loops_forced(), forced);
    if (forced) {
        EXPECT_FALSE(imaging::detail::cpu_has_avx2());
    }
#if defined(__x86_64__)
    if (!forced) {
        EXPECT_EQ(imaging::detail::cpu_has_avx2(), __builtin_cpu_supports("avx2") != 0);
    }
#endif
}

}  // namespace
