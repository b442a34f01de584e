// The per-thread kept blocks of thread_scratch.h.
#include "imaging/thread_scratch.h"

#include <new>
#include <type_traits>

namespace imaging {
namespace detail {
namespace {

struct Slot {
    void* data;
    std::size_t bytes;
    bool busy;
};

enum : unsigned char { kFresh = 0, kLive = 1, kEnded = 2 };

// Never destroyed (trivially destructible, zero-initialised): valid until the thread ends.
struct ThreadRecord {
    Slot slots[kScratchKinds];
    unsigned char state;
};
static_assert(std::is_trivially_destructible<ThreadRecord>::value, "never destroyed");
thread_local ThreadRecord record;

void free_idle_slots() {
    for (Slot& slot : record.slots) {
        if (slot.busy || !slot.data) continue;
        ::operator delete(slot.data);
        slot.data = nullptr;
        slot.bytes = 0;
    }
}

struct ExitHook {
    ~ExitHook() {
        free_idle_slots();
        record.state = kEnded;
    }
};
thread_local ExitHook exit_hook;

// Registers the exit hook of the calling thread the first time it keeps memory.
void start_keeping() {
    if (record.state != kFresh) return;
    static_cast<void>(&exit_hook);  // constructs it, which registers its destructor
    record.state = kLive;
}

// The main thread's hook is registered when the library loads, so that it runs before any static
// object's destructor that was constructed later and calls the toolkit.
const bool main_thread_hook = (start_keeping(), true);

}  // namespace

ScratchLease::ScratchLease(ScratchKind kind, std::size_t bytes, std::size_t bound) {
    if (bytes == 0) bytes = 1;
    start_keeping();
    Slot& slot = record.slots[static_cast<int>(kind)];
    if (record.state == kEnded || slot.busy || bytes > bound) {
        data_ = ::operator new(bytes);
        return;
    }
    if (slot.bytes < bytes) {
        ::operator delete(slot.data);
        slot.data = nullptr;
        slot.bytes = 0;
        slot.data = ::operator new(bytes);
        slot.bytes = bytes;
    } else {
        fresh_ = false;
    }
    slot.busy = true;
    kept_ = static_cast<int>(kind);
    data_ = slot.data;
}

ScratchLease::~ScratchLease() {
    if (kept_ < 0) {
        ::operator delete(data_);
        return;
    }
    record.slots[kept_].busy = false;
}

void release_thread_scratch() { free_idle_slots(); }

std::size_t thread_scratch_bytes() {
    std::size_t bytes = 0;
    for (const Slot& slot : record.slots) bytes += slot.bytes;
    return bytes;
}

}  // namespace detail
}  // namespace imaging
