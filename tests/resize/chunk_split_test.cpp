// The division of a pass's work among the threads, on its own: static blocks cover the range in
// thread order, and the chunk counters hand out every index exactly once, each thread taking the
// chunks of its own block before any other, and the whole range as one chunk on one thread.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/resize/chunk_split.h"

namespace {

using imaging::resize_detail::ChunkCounter;
using imaging::resize_detail::for_each_chunk;
using imaging::resize_detail::kChunksPerThread;
using imaging::resize_detail::reset_counter;
using imaging::resize_detail::static_block;

using Range = std::pair<std::int64_t, std::int64_t>;

TEST(ChunkSplit, StaticBlocksCoverTheRangeInThreadOrderLargerFirst) {
    const std::int64_t counts[] = {0, 1, 5, 7, 8, 64, 1001};
    for (int threads : {1, 2, 3, 8}) {
        for (std::int64_t count : counts) {
            std::vector<Range> blocks(threads, Range{-1, -1});
            int team = 0;
#pragma omp parallel num_threads(threads)
            {
#pragma omp single
                team = omp_get_num_threads();
                static_block(count, &blocks[omp_get_thread_num()].first,
                             &blocks[omp_get_thread_num()].second);
            }
            blocks.resize(team);
            std::int64_t next = 0;
            for (int t = 0; t < team; ++t) {
                const std::int64_t size = blocks[t].second - blocks[t].first;
                EXPECT_EQ(blocks[t].first, next) << count << " over " << team << ", thread " << t;
                // count / team each, and one more for the first count % team threads.
                EXPECT_EQ(size, count / team + (t < count % team ? 1 : 0))
                    << count << " over " << team << ", thread " << t;
                next = blocks[t].second;
            }
            EXPECT_EQ(next, count);
        }
    }
}

TEST(ChunkSplit, OneThreadTakesTheWholeRangeAsOneChunk) {
    for (std::int64_t count : {1, 4, 17, 1000}) {
        for (std::int64_t unit : {1, 4}) {
            ChunkCounter counter;
            std::vector<Range> taken;
            // Outside any region, and in a team of one.
            reset_counter(&counter);
            for_each_chunk(&counter, count, unit,
                           [&](std::int64_t first, std::int64_t end) { taken.emplace_back(first, end); });
#pragma omp parallel num_threads(1)
            {
                reset_counter(&counter);
                for_each_chunk(&counter, count, unit, [&](std::int64_t first, std::int64_t end) {
                    taken.emplace_back(first, end);
                });
            }
            const std::vector<Range> expected = {{0, count}, {0, count}};
            EXPECT_EQ(taken, expected) << count << " in units of " << unit;
            std::int64_t first = -1;
            std::int64_t end = -1;
            static_block(count, &first, &end);
            EXPECT_EQ(Range(first, end), Range(0, count));
        }
    }
}

// Every index once, chunk edges on whole units, and per thread: its own block's chunks first and
// in order, then other threads' blocks in the order of the threads after it. No thread takes a
// second chunk before every thread holds its first, so each thread's first chunk must be the
// first of its own block.
TEST(ChunkSplit, EveryIndexOnceAndEachThreadsOwnBlockFirst) {
    struct Case {
        int threads;
        std::int64_t count, unit;
    };
    // Enough units for every chunk to be non-empty.
    const Case cases[] = {{2, 64, 1}, {3, 100, 1}, {3, 203, 4}, {4, 1000, 4}, {8, 999, 1},
                          {8, 4096, 4}, {5, 21, 1}};
    for (const Case& c : cases) {
        std::vector<ChunkCounter> counters(c.threads);
        std::vector<std::vector<Range>> taken(c.threads);
        std::vector<std::atomic<int>> hits(static_cast<std::size_t>(c.count));
        for (auto& h : hits) h.store(0);
        std::atomic<int> holding{0};
        int team = 0;
#pragma omp parallel num_threads(c.threads)
        {
            const int thread = omp_get_thread_num();
#pragma omp single
            team = omp_get_num_threads();
            reset_counter(counters.data());
#pragma omp barrier
            for_each_chunk(counters.data(), c.count, c.unit, [&](std::int64_t first, std::int64_t end) {
                taken[thread].emplace_back(first, end);
                for (std::int64_t i = first; i < end; ++i) hits[i].fetch_add(1);
                if (taken[thread].size() == 1) {
                    holding.fetch_add(1);
                    while (holding.load() < team) std::this_thread::yield();
                }
            });
        }
        for (std::int64_t i = 0; i < c.count; ++i)
            ASSERT_EQ(hits[i].load(), 1) << "index " << i << " of " << c.count;

        // All chunks in index order: thread t's block is chunks t x per .. (t + 1) x per - 1.
        std::vector<Range> all;
        for (int t = 0; t < team; ++t) all.insert(all.end(), taken[t].begin(), taken[t].end());
        std::sort(all.begin(), all.end());
        const int per = team > 1 ? kChunksPerThread : 1;
        ASSERT_EQ(all.size(), static_cast<std::size_t>(team) * per) << c.count;
        for (std::size_t j = 0; j < all.size(); ++j) {
            EXPECT_EQ(all[j].first, j == 0 ? 0 : all[j - 1].second);
            EXPECT_TRUE(all[j].first % c.unit == 0 && (all[j].second % c.unit == 0 || all[j].second == c.count));
        }
        const auto owner_of = [&](const Range& r) {
            return static_cast<int>((std::lower_bound(all.begin(), all.end(), r) - all.begin()) / per);
        };
        for (int t = 0; t < team; ++t) {
            ASSERT_FALSE(taken[t].empty());
            EXPECT_EQ(taken[t][0], all[static_cast<std::size_t>(t) * per]) << "thread " << t;
            int last_distance = 0;
            Range last_own{-1, -1};
            for (const Range& r : taken[t]) {
                const int distance = (owner_of(r) - t + team) % team;
                EXPECT_GE(distance, last_distance) << "thread " << t << " went back to an earlier block";
                last_distance = distance;
                if (distance == 0) {
                    EXPECT_GT(r, last_own);
                    last_own = r;
                }
            }
        }
    }
}

}  // namespace
