// Working memory a calling thread keeps between its calls (the resampler's tables and per-thread
// scratch, the banded line drawing's stored positions), so that frames repeated at one size
// allocate nothing. Private to the toolkit.
//
// What stays where: only threads that call the toolkit keep memory, one block per kind, each up
// to its bound (a larger request is served by memory of its own call); the pool's workers keep
// nothing, since all a parallel loop needs comes from its caller's block.
// release_pixel_cache() frees the calling thread's blocks; the rest goes when the thread ends.
//
// Valid until the thread's very end: the per-thread records are trivially destructible, so they
// are never destroyed; a separate exit hook (a thread_local with a destructor, registered the
// first time a thread keeps memory, and for the main thread when the library loads) frees the
// blocks and marks the thread as ending. Calls made after that (a static object's destructor on
// the main thread, a later thread_local destructor) get call-local memory instead.
#ifndef IMAGING_THREAD_SCRATCH_H
#define IMAGING_THREAD_SCRATCH_H

#include <cstddef>

namespace imaging {
namespace detail {

enum class ScratchKind : int { resize = 0, lines = 1 };
constexpr int kScratchKinds = 2;

// At least `bytes` bytes (aligned for any fundamental type, contents undefined) for the duration
// of one call: the calling thread's kept block of that kind when it is free and bytes <= bound,
// grown when needed, else memory of the lease's own. Throws std::bad_alloc when memory runs out
// (nothing is kept then). fresh() tells whether the memory is new since the last lease of the
// kind on this thread (its contents, objects included, are not what that lease left).
class ScratchLease {
public:
    ScratchLease(ScratchKind kind, std::size_t bytes, std::size_t bound);
    ~ScratchLease();
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    void* get() const { return data_; }
    bool fresh() const { return fresh_; }

private:
    void* data_ = nullptr;
    int kept_ = -1;  // the kind whose kept block this is, or -1 for memory of its own
    bool fresh_ = true;
};

// Frees the calling thread's kept blocks (those not in use by a call on this thread).
void release_thread_scratch();
// Bytes the calling thread keeps now (a test seam).
std::size_t thread_scratch_bytes();

}  // namespace detail
}  // namespace imaging

#endif  // IMAGING_THREAD_SCRATCH_H
