// The cutting of a pass into chunks, on its own: the chunks cover the range in order, each once,
// start on whole units, and differ by at most one unit.
#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/resize/chunk_split.h"

namespace {

using imaging::resize_detail::chunk_range;

TEST(ChunkSplit, ChunksCoverTheRangeInOrderInWholeUnits) {
    struct Case {
        std::int64_t count, unit, chunks;
    };
    const Case cases[] = {{0, 1, 1},   {1, 1, 1},    {5, 1, 8},    {64, 1, 8},  {203, 4, 12},
                          {1000, 4, 16}, {999, 1, 32}, {4096, 4, 60}, {21, 4, 5}, {7, 4, 3}};
    for (const Case& c : cases) {
        std::int64_t at = 0;
        const std::int64_t units = (c.count + c.unit - 1) / c.unit;
        for (std::int64_t k = 0; k < c.chunks; ++k) {
            std::int64_t first = -1, end = -1;
            chunk_range(c.count, c.unit, c.chunks, k, &first, &end);
            EXPECT_EQ(first, at) << c.count << " chunk " << k;
            EXPECT_LE(first, end);
            EXPECT_TRUE(first % c.unit == 0 || first == c.count);
            const std::int64_t size_units = (end - first + c.unit - 1) / c.unit;
            EXPECT_GE(size_units, units / c.chunks - (end == c.count ? 1 : 0));
            EXPECT_LE(size_units, units / c.chunks + 1);
            at = end;
        }
        EXPECT_EQ(at, c.count);
    }
}

}  // namespace
