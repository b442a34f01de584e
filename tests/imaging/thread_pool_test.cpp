// The pool under every parallel operation (parallel_loop.h, thread_pool.cpp): every piece runs
// once, on threads whose slots are distinct while they run; with every worker held at its gate
// the caller finishes alone; small work stays on the calling thread; a call from inside a piece
// runs inline; the width's bounds; and a forked child gets a working pool with the same bytes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using imaging::detail::LoopRoute;
using imaging::detail::last_loop_route;
using test_support::Bytes;
using test_support::bytes_of;
using test_support::Image;

TEST(ThreadPool, EveryPieceOnceOnSlotsDistinctWhileTheyRun) {
    // The cases cover one thread, one piece, fewer pieces than threads (8 and 3) and many more
    // pieces than threads.
    struct Case {
        int width;
        std::int64_t pieces;
    };
    const Case cases[] = {{1, 1}, {1, 40}, {2, 2}, {3, 7}, {4, 1}, {4, 64}, {8, 3}, {8, 500},
                          {16, 1000}};
    for (const Case& c : cases) {
        const test_support::ThreadCount width(c.width);
        // Atomics can be neither copied nor moved, so the vectors are built at their final size
        // and must not grow. The explicit stores are needed because before C++20 a
        // default-constructed atomic holds no defined value.
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.pieces));
        std::vector<std::atomic<int>> busy(static_cast<std::size_t>(c.width));
        for (auto& r : runs) r.store(0);
        for (auto& b : busy) b.store(0);
        std::atomic<int> clashes{0}, out_of_range{0};
        imaging::detail::for_each_piece(c.pieces, [&](std::int64_t piece) {
            const int slot = imaging::detail::worker_slot();
            // The slot is checked before it indexes busy. A piece with a bad slot is not entered
            // in runs, so it also fails the once-only check below.
            if (slot < 0 || slot >= c.width) {
                out_of_range.fetch_add(1);
            } else {
                // fetch_add returns the count before the addition, so anything but 0 means another
                // piece is running on this slot right now. The matching fetch_sub frees the slot,
                // which a later piece may reuse.
                if (busy[slot].fetch_add(1) != 0) clashes.fetch_add(1);
                runs[piece].fetch_add(1);
                busy[slot].fetch_sub(1);
            }
        });
        for (std::int64_t p = 0; p < c.pieces; ++p)
            ASSERT_EQ(runs[p].load(), 1) << c.width << " threads, " << c.pieces << " pieces: " << p;
        EXPECT_EQ(clashes.load(), 0) << c.width << " threads, " << c.pieces << " pieces";
        EXPECT_EQ(out_of_range.load(), 0) << c.width << " threads, " << c.pieces << " pieces";
        // A loop counts as shared only when there are both several threads and several pieces.
        EXPECT_EQ(last_loop_route(),
                  c.width == 1 || c.pieces == 1 ? LoopRoute::calling_thread : LoopRoute::shared);
    }
}

TEST(ThreadPool, RangesCoverTheLoopOnceInOrderOfTheirPieces) {
    struct Case {
        int width;
        std::int64_t count, work, pieces;
    };
    using imaging::detail::kInlineBytes;
    using imaging::detail::kPieceBytes;
    using imaging::detail::kPiecesPerThread;
    // The piece count is limited by the loop count (5 iterations give 5 pieces), by the work, and
    // by kPiecesPerThread for each thread: 100 * kPieceBytes on 3 threads is cut to 3 *
    // kPiecesPerThread. An empty loop has no pieces, so its callback must not run.
    const Case cases[] = {
        {8, 0, 0, 0},
        {8, 1000, imaging::detail::kUnknownWork, 8 * kPiecesPerThread},
        {8, 5, imaging::detail::kUnknownWork, 5},
        {8, 1000, kInlineBytes - 1, 1},              // small work: one piece
        {8, 1000, 19 * kPieceBytes, 19},             // above kInlineBytes: one piece per kPieceBytes
        {1, 1000, 100 * kPieceBytes, 1},
        {3, 1000, 100 * kPieceBytes, 3 * kPiecesPerThread},
    };
    for (const Case& c : cases) {
        const test_support::ThreadCount width(c.width);
        EXPECT_EQ(imaging::detail::piece_count(c.count, c.work), c.pieces) << c.count;
        std::vector<std::atomic<int>> hits(static_cast<std::size_t>(c.count));
        for (auto& h : hits) h.store(0);
        std::atomic<int> ranges{0};
        // Ranges are half-open. Counting hits per index reveals both gaps and overlaps between
        // neighbouring ranges, and the number of calls must agree with piece_count.
        imaging::detail::for_each_range(c.count, c.work, [&](std::int64_t first, std::int64_t end) {
            ranges.fetch_add(1);
            for (std::int64_t i = first; i < end; ++i) hits[i].fetch_add(1);
        });
        EXPECT_EQ(ranges.load(), c.pieces);
        for (std::int64_t i = 0; i < c.count; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
    }
}

TEST(ThreadPool, WithEveryWorkerHeldAtTheGateTheCallerFinishesAlone) {
    const test_support::ThreadCount width(4);
    test_support::on_pool_threads(4, [](int) {});  // the workers exist
    // The order matters: start the workers, close the gate, then wait until all that were started
    // have reached it. A worker still on its way could otherwise take a piece and spoil the count.
    imaging::detail::hold_workers(true);
    while (imaging::detail::workers_at_gate() < imaging::detail::workers_started())
        std::this_thread::yield();
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    std::atomic<int> ran{0};
    imaging::detail::for_each_piece(200, [&](std::int64_t) {
        if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
        ran.fetch_add(1);
    });
    const LoopRoute route = last_loop_route();
    imaging::detail::hold_workers(false);
    EXPECT_EQ(ran.load(), 200);
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_EQ(route, LoopRoute::shared);  // offered to the workers, none of which came
}

TEST(ThreadPool, SmallWorkStaysOnTheCallingThread) {
    const test_support::ThreadCount width(8);
    struct Case {
        int w, h;
        LoopRoute route;
    };
    // At depth 3 these images hold 12,288, 24,000 and 6,220,800 bytes. With a width of 8 threads,
    // it is the amount of work and not the width that keeps the first two on the calling thread.
    const Case cases[] = {{64, 64, LoopRoute::calling_thread},
                          {100, 80, LoopRoute::calling_thread},
                          {1920, 1080, LoopRoute::shared}};
    for (const Case& c : cases) {
        Image image(test_support::random_image(c.w, c.h, 3, 5));
        ASSERT_TRUE(imaging::invert_in_place(image.get()));
        EXPECT_EQ(last_loop_route(), c.route) << c.w << " x " << c.h;
    }
    Image small(test_support::random_image(64, 64, 3, 6));
    Image rescaled(imaging::rescale(small.get(), 48, 40, 2u));
    EXPECT_EQ(last_loop_route(), LoopRoute::calling_thread);
}

TEST(ThreadPool, ACallFromInsideAWorkerRunsInlineWithTheSameBytes) {
    Image source(test_support::random_image(400, 300, 3, 9));
    Bytes one;
    {
        // The single-threaded result is the reference. The inner block ends this ThreadCount
        // before the one for four threads begins.
        const test_support::ThreadCount width(1);
        Image result(imaging::rescale(source.get(), 250, 333, 2u));
        one = bytes_of(result.get());
    }
    const test_support::ThreadCount width(4);
    std::vector<Bytes> inside(4);
    // The starting values none, 0 and -1 match no expected result, so a piece that did not run
    // fails the checks below.
    std::vector<LoopRoute> routes(4, LoopRoute::none);
    std::vector<int> teams(4, 0);
    std::vector<int> slots_after(4, -1);
    // Each piece writes only to its own element, so no lock is needed. slots_after holds int
    // because neighbouring vector<bool> elements share storage and could not be written
    // concurrently.
    test_support::on_pool_threads(4, [&](int t) {
        // Taken before the nested rescale and compared afterwards: an inline loop must leave the
        // thread with the slot it had, or the rest of the outer piece would run under the wrong
        // one.
        const int slot = imaging::detail::worker_slot();
        teams[t] = imaging::detail::team_size();
        Image result(imaging::rescale(source.get(), 250, 333, 2u));
        routes[t] = last_loop_route();
        inside[t] = bytes_of(result.get());
        slots_after[t] = imaging::detail::worker_slot() == slot ? 1 : 0;
    });
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(inside[t], one) << "piece " << t;
        EXPECT_EQ(routes[t], LoopRoute::calling_thread) << "piece " << t;
        EXPECT_EQ(teams[t], 1) << "piece " << t;
        EXPECT_EQ(slots_after[t], 1) << "piece " << t;
    }
}

TEST(ThreadPool, TheWidthIsBoundedByFourThreadsPerProcessor) {
    const test_support::ThreadCount saved(imaging::thread_count());
    const int most = imaging::max_thread_count();
    // With 8 processors the limit is 32; the cap of 4096 takes over above 1024 processors.
    EXPECT_EQ(most, std::min(4096, 4 * test_support::processor_count()));
    EXPECT_TRUE(imaging::set_thread_count(3));
    // Zero, a negative value, one past the limit and a huge value must all be refused, and a
    // refusal must leave the width of 3 in place.
    for (const int refused : {0, -1, most + 1, 1 << 30}) {
        EXPECT_FALSE(imaging::set_thread_count(refused)) << refused;
        EXPECT_EQ(imaging::thread_count(), 3) << refused;
    }
    EXPECT_TRUE(imaging::set_thread_count(most));
    EXPECT_EQ(imaging::thread_count(), most);
    EXPECT_TRUE(imaging::set_thread_count(1));
    EXPECT_EQ(imaging::thread_count(), 1);
    EXPECT_EQ(imaging::detail::team_size(), 1);
}

TEST(ThreadPool, TheWidthIsTheWholeProcesss) {
    const test_support::ThreadCount width(5);
    int seen = 0;
    // join() makes the write to seen visible here, so a plain int is enough. The check runs both
    // ways: the new thread sees 5, and its change to 6 is seen by this one.
    std::thread([&seen] {
        seen = imaging::thread_count();
        imaging::set_thread_count(6);
    }).join();
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(imaging::thread_count(), 6);
}

// A call, a fork, and in the child the same call (under a timeout) gives the same bytes.
TEST(ThreadPool, AForkedChildGetsAWorkingPoolWithTheSameBytes) {
    const test_support::ThreadCount width(4);
    Image source(test_support::random_image(640, 360, 3, 21));
    Image parent(imaging::rescale(source.get(), 1000, 555, 2u));
    // The fork only tests something if the parent has already used its pool: fork() copies just
    // the calling thread, so the child inherits the pool's memory without its workers.
    ASSERT_EQ(last_loop_route(), LoopRoute::shared);
    const Bytes expected = bytes_of(parent.get());
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // If the child hangs, SIGALRM ends it after 30 seconds; without that, waitpid below would
        // block the whole test run.
        alarm(30);
        Image again(imaging::rescale(source.get(), 1000, 555, 2u));
        const bool shared = last_loop_route() == LoopRoute::shared;
        Image twice(imaging::blurred_copy(source.get(), 4));
        // The child reports through its exit code alone. _exit skips exit handlers and the
        // flushing of copied stdio buffers, so the child neither continues the test run nor prints
        // the parent's pending output again.
        _exit(again && shared && bytes_of(again.get()) == expected && twice ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A crash or the timeout ends the child by a signal, in which case the exit status read below
    // would mean nothing.
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's pool still works.
    Image after(imaging::rescale(source.get(), 1000, 555, 2u));
    EXPECT_EQ(bytes_of(after.get()), expected);
}

}  // namespace
