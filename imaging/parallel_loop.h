// Private to the toolkit: the parallel layer every operation runs on (one process-wide pool of
// worker threads, thread_pool.cpp), the loop shapes built on it, and the depth dispatch of
// per-pixel loops. Not installed.
//
// The one primitive is run_pieces: pieces 0..n-1 are taken from one counter by the calling thread
// and by the workers alike, so a faster thread takes more of them, and the caller waits only for
// pieces a worker has already taken; a worker that has not run yet (its processor held by another
// program) holds nothing up. Small work, calls from inside a piece and calls while the pool is
// busy with other callers' work run on the calling thread alone. Which thread runs a piece never
// changes a byte: every piece writes only what belongs to it.
#ifndef IMAGING_PARALLEL_LOOP_H
#define IMAGING_PARALLEL_LOOP_H

#include <algorithm>
#include <cstdint>

namespace imaging {
namespace detail {

// The most threads a call started here can have: 1 inside a piece (a nested call runs inline),
// otherwise the process-wide width (imaging::thread_count()). Work is divided by it.
int team_size();

// Inside a piece: an index in [0, team_size() of the call) that no other thread running the same
// call has (the calling thread is 0); 0 outside any call. Per-thread scratch is indexed by it.
int worker_slot();

using PieceFunction = void (*)(const void* context, std::int64_t piece);

// Calls function(context, p) once for every p in [0, pieces), on the calling thread and on the
// pool's workers, in the calling thread's rounding mode; returns when all are done. Pieces must
// not throw (one that does ends the process). One piece, a team of one or a call made inside a
// piece runs on the calling thread.
// team, when positive, bounds the threads (and so worker_slot()) further: per-thread scratch
// sized by a team_size() read earlier stays in bounds if the width changes meanwhile.
void run_pieces(std::int64_t pieces, PieceFunction function, const void* context,
                int team = 0) noexcept;

// Which way the calling thread's last run_pieces went (a test seam): none (no pieces), the
// calling thread alone, or shared with the pool's workers.
enum class LoopRoute { none, calling_thread, shared };
LoopRoute last_loop_route();

// Whether the calling thread is running a piece (a call made now runs inline).
bool inside_piece();

// Test seams: while held, every worker goes to a gate (holding closes it and wakes them all) and
// waits there before taking any piece; workers_at_gate() counts those waiting, workers_started()
// the workers the pool has.
void hold_workers(bool held);
int workers_at_gate();
int workers_started();

// How loops are cut: up to kPiecesPerThread pieces per thread of the team (enough for threads
// running at different speeds to even out), each of at least kPieceBytes of work when the work is
// known. Work below kInlineBytes runs on the calling thread alone (waking a worker would cost more
// than it saves): a 64 x 64 image never wakes a worker. Pieces are far smaller than that bound, so
// that a frame-sized loop is cut finely enough for 15 threads to finish together (with 128 KiB
// pieces a 1280 x 692 frame gave 20 pieces to 15 threads and ran at half the fps).
constexpr int kPiecesPerThread = 4;
constexpr std::int64_t kPieceBytes = 16 * 1024;
constexpr std::int64_t kInlineBytes = 256 * 1024;
constexpr std::int64_t kUnknownWork = -1;

// The number of pieces a loop over count indices doing about work bytes in all is cut into
// (kUnknownWork: as many as the team takes).
inline std::int64_t piece_count(std::int64_t count, std::int64_t work, int team = 0) {
    if (count <= 0) return 0;
    if (team <= 0) team = team_size();
    if (team <= 1) return 1;
    std::int64_t pieces = std::min<std::int64_t>(count, std::int64_t{team} * kPiecesPerThread);
    if (work >= 0 && work < kInlineBytes) return 1;
    if (work >= 0) pieces = std::min<std::int64_t>(pieces, std::max<std::int64_t>(1, work / kPieceBytes));
    return pieces;
}

// Calls body(piece) for every piece in [0, pieces): the shape for work already cut by the caller.
template <class Body>
inline void for_each_piece(std::int64_t pieces, const Body& body, int team = 0) {
    run_pieces(
        pieces,
        [](const void* context, std::int64_t piece) { (*static_cast<const Body*>(context))(piece); },
        &body, team);
}

// Calls body(first, end) for contiguous ranges that cover [0, count) once, cut by piece_count.
template <class Body>
inline void for_each_range(std::int64_t count, std::int64_t work, const Body& body, int team = 0) {
    const std::int64_t pieces = piece_count(count, work, team);
    for_each_piece(
        pieces,
        [&body, count, pieces](std::int64_t piece) {
            body(count * piece / pieces, count * (piece + 1) / pieces);
        },
        team);
}

// The per-index loop shape of the toolkit: body(i) for every i in [0, count), any order, all done
// on return; body(i) must only write what belongs to index i. work is about the bytes the whole
// loop reads and writes (it decides whether the loop is worth sharing); without it the loop is
// shared whenever the team has more than one thread. team: as for run_pieces.
//
// Each piece runs its own copy of the body: with a shared reference the compiler must assume that
// every byte the body stores may overwrite the pointers it captured and reloads them per index
// (a 1280 x 692 tone pass on one thread took 3.98 ms that way and 2.17 ms with the copy).
template <class Body>
inline void for_each_index(std::int64_t count, std::int64_t work, const Body& body, int team = 0) {
    for_each_range(
        count, work,
        [&body](std::int64_t first, std::int64_t end) {
            Body local = body;
            for (std::int64_t i = first; i < end; ++i) local(i);
        },
        team);
}
template <class Body>
inline void for_each_index(std::int64_t count, const Body& body) {
    for_each_index(count, kUnknownWork, body);
}

// Depth dispatch for per-pixel loops: calls f with a depth object whose operator() gives the
// number of bytes per pixel, a compile-time constant for depths 3 and 4 (so channel loops unroll)
// and the run-time value otherwise. Write the loop once as a generic lambda.
template <int D>
struct FixedDepth {
    constexpr std::int64_t operator()() const { return D; }
};
struct RuntimeDepth {
    std::int64_t d;
    std::int64_t operator()() const { return d; }
};
template <class F>
inline void with_depth(std::int64_t depth, F&& f) {
    if (depth == 3)
        f(FixedDepth<3>{});
    else if (depth == 4)
        f(FixedDepth<4>{});
    else
        f(RuntimeDepth{depth});
}

}  // namespace detail
}  // namespace imaging

#endif  // IMAGING_PARALLEL_LOOP_H
