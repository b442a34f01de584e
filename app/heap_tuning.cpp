// See heap_tuning.h.
#include "app/heap_tuning.h"

#include <malloc.h>

void keep_frame_buffers_in_heap() {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // A refused setting simply leaves glibc's default behaviour.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
}
