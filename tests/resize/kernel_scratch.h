// Scratch memory for calling the resampling pass loops directly in tests: 64-byte aligned, of a
// given number of doubles (the loops themselves never allocate).
#ifndef TESTS_RESIZE_KERNEL_SCRATCH_H
#define TESTS_RESIZE_KERNEL_SCRATCH_H

#include <cstdint>
#include <vector>

#include "imaging/resize/resize_kernels.h"

namespace test_support {

class KernelScratchBlock {
public:
    explicit KernelScratchBlock(std::int64_t doubles)
        : block_(static_cast<std::size_t>(doubles > 0 ? doubles : 0) + 8) {
        const auto address = reinterpret_cast<std::uintptr_t>(block_.data());
        scratch_.doubles = block_.data() + ((64 - address % 64) % 64) / sizeof(double);
        scratch_.capacity = doubles;
    }
    imaging::resize_detail::KernelScratch get() const { return scratch_; }

private:
    std::vector<double> block_;
    imaging::resize_detail::KernelScratch scratch_;
};

}  // namespace test_support

#endif  // TESTS_RESIZE_KERNEL_SCRATCH_H
