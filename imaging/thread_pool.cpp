// The process-wide pool under every parallel operation (parallel_loop.h) and the width setting of
// imaging.h.
//
// A call owns one of kSlots job slots while it runs. A slot's state is one 64-bit word: the job's
// generation, the next piece to take, the number of workers holding a piece, and a bit telling
// that the owner sleeps until they are done. Taking a piece is one compare-exchange on that word
// (next + 1, and for a worker arriving, holders + 1), so a worker counts as a holder only while it
// really runs a piece of this job: once the counter passes the last piece the owner waits for the
// holders alone and returns. A worker reads a slot's fields only after taking a piece of the
// generation it saw, and the owner frees the slot only when no one holds a piece, so a late
// worker never sees a job that has ended.
//
// Workers wait for work by watching one epoch counter that every new job increments: a short spin
// (a frame's calls follow each other closely) that yields the processor between checks, so that
// on a busy machine the spin gives the CPU to whoever else is waiting for it, then a sleep on a
// futex. Nothing is waited for on a timer. Concurrent callers take different slots and the
// workers spread over them (each starts its scan at its own slot); with every slot taken a call
// runs on its calling thread.
//
// Worker i (1 .. width - 1) is slot i of every job it joins, the owner slot 0, so per-thread
// scratch can be indexed without further bookkeeping; a job only admits workers below its width.
//
// Fork: the workers do not exist in a child. An at-fork handler gives the child a fresh pool (the
// parent's is left as it was, unused) that starts its workers on the next call.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "imaging/imaging.h"
#include "imaging/parallel_loop.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace imaging {
namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

void futex_wait(std::atomic<std::uint32_t>* word, std::uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected,
            nullptr, nullptr, 0);
}
void futex_wake(std::atomic<std::uint32_t>* word, int count) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}

// How long an idle worker spins (yielding) before it sleeps, and an owner before it sleeps until
// the holders of its last pieces are done (see docs/design-notes.md for the measurements).
constexpr std::chrono::microseconds kWorkerSpin{300};
constexpr std::chrono::microseconds kOwnerSpin{50};

// The state word: generation (23 bits) | owner waiting (1) | next piece (24) | holders (16).
constexpr std::uint64_t kHolderOne = 1;
constexpr std::uint64_t kHolderMask = 0xFFFF;
constexpr int kNextShift = 16;
constexpr std::uint64_t kNextOne = std::uint64_t{1} << kNextShift;
constexpr std::uint64_t kNextMask = 0xFFFFFF;
constexpr std::uint64_t kWaiting = std::uint64_t{1} << 40;
constexpr int kGenerationShift = 41;
constexpr std::int64_t kMostPieces = static_cast<std::int64_t>(kNextMask) - 1;  // below "none"

std::uint64_t holders_of(std::uint64_t s) { return s & kHolderMask; }
std::int64_t next_of(std::uint64_t s) { return static_cast<std::int64_t>((s >> kNextShift) & kNextMask); }
std::uint64_t generation_of(std::uint64_t s) { return s >> kGenerationShift; }
// A free slot: no piece can be taken (next is past any job's count).
std::uint64_t free_state(std::uint64_t generation) {
    return (generation << kGenerationShift) | (kNextMask << kNextShift);
}

constexpr int kSlots = 16;

struct alignas(64) Slot {
    std::atomic<std::uint64_t> state{free_state(0)};
    std::atomic<bool> owned{false};
    std::atomic<std::int64_t> pieces{0};      // read before a piece is taken
    std::atomic<int> participants{0};         // workers below this index may join
    std::atomic<std::uint32_t> finished{0};   // the owner's futex: bumped by the last holder
    // Read only by holders of a piece of the current generation.
    detail::PieceFunction function = nullptr;
    const void* context = nullptr;
    int rounding = 0;
};

struct Pool {
    Slot slots[kSlots];
    alignas(64) std::atomic<std::uint32_t> epoch{0};  // bumped by every new job
    std::atomic<int> sleepers{0};
    std::atomic<int> started{0};  // workers running (ids 1 .. started)
    std::mutex start_lock;
};

std::atomic<Pool*> current_pool{nullptr};
std::atomic<bool> gate_held{false};
std::atomic<int> at_gate{0};
std::atomic<int> width{0};  // 0 until first read or set

thread_local int piece_depth = 0;  // > 0 while the thread runs a piece
thread_local int slot_index = 0;
thread_local detail::LoopRoute last_route = detail::LoopRoute::none;

// Runs the pieces of the job in `slot` of generation `generation`, starting with `piece`, which
// the calling worker has just taken (and with it become a holder); gives the holding up when no
// piece is left.
void run_as_holder(Slot& slot, std::int64_t piece, int id) {
    const std::int64_t pieces = slot.pieces.load(std::memory_order_relaxed);
    const detail::PieceFunction function = slot.function;
    const void* const context = slot.context;
    const int saved_rounding = std::fegetround();
    if (slot.rounding != saved_rounding) std::fesetround(slot.rounding);
    ++piece_depth;
    slot_index = id;
    for (;;) {
        function(context, piece);
        std::uint64_t s = slot.state.load(std::memory_order_relaxed);
        for (;;) {
            if (next_of(s) < pieces) {
                if (slot.state.compare_exchange_weak(s, s + kNextOne, std::memory_order_acq_rel,
                                                     std::memory_order_relaxed)) {
                    piece = next_of(s);
                    break;
                }
            } else if (slot.state.compare_exchange_weak(s, s - kHolderOne,
                                                        std::memory_order_acq_rel,
                                                        std::memory_order_relaxed)) {
                --piece_depth;
                slot_index = 0;
                if (std::fegetround() != saved_rounding) std::fesetround(saved_rounding);
                if (holders_of(s) == 1 && (s & kWaiting)) {
                    slot.finished.fetch_add(1, std::memory_order_release);
                    futex_wake(&slot.finished, 1);
                }
                return;
            }
        }
    }
}

// Takes a piece of any open job that admits worker `id` and runs that job's pieces; false when
// none was found.
bool work_once(Pool& pool, int id) {
    bool worked = false;
    for (int k = 0; k < kSlots; ++k) {
        Slot& slot = pool.slots[(id + k) % kSlots];
        std::uint64_t s = slot.state.load(std::memory_order_acquire);
        for (;;) {
            const std::int64_t pieces = slot.pieces.load(std::memory_order_relaxed);
            if (next_of(s) >= pieces || id >= slot.participants.load(std::memory_order_relaxed))
                break;
            // Only the generation seen may be joined: the fields read above belong to it.
            if (slot.state.compare_exchange_weak(s, s + kNextOne + kHolderOne,
                                                 std::memory_order_acq_rel,
                                                 std::memory_order_acquire)) {
                run_as_holder(slot, next_of(s), id);
                worked = true;
                break;
            }
        }
    }
    return worked;
}

void wait_at_gate() {
    at_gate.fetch_add(1);
    while (gate_held.load()) std::this_thread::yield();
    at_gate.fetch_sub(1);
}

void worker_main(Pool* pool, int id) {
    std::fesetround(FE_TONEAREST);  // pieces switch to their caller's mode
    for (;;) {
        const std::uint32_t seen = pool->epoch.load(std::memory_order_seq_cst);
        if (gate_held.load(std::memory_order_relaxed)) wait_at_gate();
        if (work_once(*pool, id)) continue;
        const auto until = std::chrono::steady_clock::now() + kWorkerSpin;
        bool changed = false;
        while (!changed && std::chrono::steady_clock::now() < until) {
            for (int i = 0; i < 32 && !changed; ++i) {
                cpu_relax();
                changed = pool->epoch.load(std::memory_order_relaxed) != seen;
            }
            if (!changed) sched_yield();
        }
        if (changed) continue;
        pool->sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (pool->epoch.load(std::memory_order_seq_cst) == seen) futex_wait(&pool->epoch, seen);
        pool->sleepers.fetch_sub(1, std::memory_order_relaxed);
    }
}

// Starts workers until ids 1 .. count - 1 run (fewer if the system refuses threads).
void start_workers(Pool& pool, int count) {
    if (pool.started.load(std::memory_order_acquire) >= count - 1) return;
    const std::lock_guard<std::mutex> lock(pool.start_lock);
    for (int id = pool.started.load(std::memory_order_relaxed) + 1; id < count; ++id) {
        try {
            std::thread(worker_main, &pool, id).detach();
        } catch (...) {
            return;
        }
        pool.started.store(id, std::memory_order_release);
    }
}

void before_fork() {
    if (Pool* pool = current_pool.load()) pool->start_lock.lock();
}
void after_fork_in_parent() {
    if (Pool* pool = current_pool.load()) pool->start_lock.unlock();
}
void after_fork_in_child() {
    // The parent's pool (its lock held, its workers gone) stays unused.
    if (current_pool.load()) current_pool.store(new (std::nothrow) Pool);
}

// The pool, made at the first call that shares work; null only when memory runs out.
Pool* pool() {
    Pool* p = current_pool.load(std::memory_order_acquire);
    if (p) return p;
    static const int registered = pthread_atfork(before_fork, after_fork_in_parent,
                                                 after_fork_in_child);
    (void)registered;
    Pool* made = new (std::nothrow) Pool;
    if (!made) return nullptr;
    if (!current_pool.compare_exchange_strong(p, made)) {
        delete made;
        return p;
    }
    return made;
}

Slot* take_slot(Pool& pool, int start) {
    for (int k = 0; k < kSlots; ++k) {
        Slot& slot = pool.slots[(start + k) % kSlots];
        bool expected = false;
        if (!slot.owned.load(std::memory_order_relaxed) &&
            slot.owned.compare_exchange_strong(expected, true, std::memory_order_acquire))
            return &slot;
    }
    return nullptr;
}

void run_alone(std::int64_t pieces, detail::PieceFunction function, const void* context) {
    const int saved_slot = slot_index;
    ++piece_depth;
    slot_index = 0;
    for (std::int64_t p = 0; p < pieces; ++p) function(context, p);
    --piece_depth;
    slot_index = saved_slot;
}

// The owner's part once no piece is left to take: waits for the holders of taken pieces.
void wait_for_holders(Slot& slot) {
    std::uint64_t s = slot.state.load(std::memory_order_acquire);
    if (holders_of(s) == 0) return;
    const auto until = std::chrono::steady_clock::now() + kOwnerSpin;
    while (std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 32; ++i) {
            cpu_relax();
            if (holders_of(slot.state.load(std::memory_order_acquire)) == 0) return;
        }
    }
    for (;;) {
        const std::uint32_t seen = slot.finished.load(std::memory_order_seq_cst);
        s = slot.state.fetch_or(kWaiting, std::memory_order_seq_cst);
        if (holders_of(s) == 0) break;
        futex_wait(&slot.finished, seen);
        if (holders_of(slot.state.load(std::memory_order_seq_cst)) == 0) break;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
}

int processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

// OMP_NUM_THREADS's first number when it is one (as "4" or "4,2"), else all processors.
int default_width() {
    if (const char* value = std::getenv("OMP_NUM_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (end != value && n >= 1) return static_cast<int>(std::min<long>(n, max_thread_count()));
    }
    return processors();
}

}  // namespace

int max_thread_count() { return std::min(4096, 4 * processors()); }

int thread_count() {
    int w = width.load(std::memory_order_relaxed);
    if (w > 0) return w;
    int made = default_width();
    if (!width.compare_exchange_strong(w, made, std::memory_order_relaxed)) return w;
    return made;
}

bool set_thread_count(int count) {
    if (count < 1 || count > max_thread_count()) return false;
    width.store(count, std::memory_order_relaxed);
    return true;
}

namespace detail {

int team_size() { return piece_depth > 0 ? 1 : thread_count(); }

int worker_slot() { return slot_index; }

LoopRoute last_loop_route() { return last_route; }

bool inside_piece() { return piece_depth > 0; }

void hold_workers(bool held) {
    gate_held.store(held);
    if (Pool* p = current_pool.load()) {
        p->epoch.fetch_add(1, std::memory_order_seq_cst);
        futex_wake(&p->epoch, INT_MAX);
    }
}
int workers_at_gate() { return at_gate.load(); }
int workers_started() {
    Pool* p = current_pool.load();
    return p ? p->started.load() : 0;
}

void run_pieces(std::int64_t pieces, PieceFunction function, const void* context,
                int most) noexcept {
    if (pieces <= 0) {
        last_route = LoopRoute::none;
        return;
    }
    const int team = most > 0 ? std::min(most, team_size()) : team_size();
    Pool* const p = team > 1 && pieces > 1 && pieces <= kMostPieces ? pool() : nullptr;
    Slot* const slot = p ? take_slot(*p, static_cast<int>(pieces)) : nullptr;
    if (!slot) {
        last_route = LoopRoute::calling_thread;
        run_alone(pieces, function, context);
        return;
    }
    const int participants = static_cast<int>(std::min<std::int64_t>(team, pieces));
    start_workers(*p, participants);
    slot->function = function;
    slot->context = context;
    slot->rounding = std::fegetround();
    slot->pieces.store(pieces, std::memory_order_relaxed);
    slot->participants.store(participants, std::memory_order_relaxed);
    const std::uint64_t generation =
        (generation_of(slot->state.load(std::memory_order_relaxed)) + 1) & ((1u << 23) - 1);
    slot->state.store(generation << kGenerationShift, std::memory_order_release);
    p->epoch.fetch_add(1, std::memory_order_seq_cst);
    // Wake as many sleepers as the job admits workers; when the pool has workers the job does not
    // admit (the width was lowered), any sleeper may be one of those, so wake them all.
    if (p->sleepers.load(std::memory_order_seq_cst) > 0)
        futex_wake(&p->epoch, p->started.load(std::memory_order_relaxed) > participants - 1
                                  ? INT_MAX
                                  : participants - 1);

    last_route = LoopRoute::shared;
    const int saved_slot = slot_index;
    ++piece_depth;
    slot_index = 0;
    std::uint64_t s = slot->state.load(std::memory_order_relaxed);
    while (next_of(s) < pieces) {
        if (slot->state.compare_exchange_weak(s, s + kNextOne, std::memory_order_acq_rel,
                                              std::memory_order_relaxed)) {
            function(context, next_of(s));
            s = slot->state.load(std::memory_order_relaxed);
        }
    }
    --piece_depth;
    slot_index = saved_slot;
    wait_for_holders(*slot);
    slot->state.store(free_state(generation), std::memory_order_release);
    slot->owned.store(false, std::memory_order_release);
}

}  // namespace detail
}  // namespace imaging
