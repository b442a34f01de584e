// Heap settings for the frame loop. Every frame allocates and frees a few frame-sized images (the
// crop, the trail, the resampling intermediates). By default glibc hands each of them a fresh
// memory mapping and unmaps it on release, so every frame pays a page fault per 4 KiB written and
// an unmap per image; with a parallel pass on top, all threads fault on the same pages at once.
// Keeping such blocks in the heap lets every frame reuse the previous frame's pages.
#ifndef APP_HEAP_TUNING_H
#define APP_HEAP_TUNING_H

// Serves allocations up to 32 MiB (glibc's upper limit for the setting) from the heap and keeps
// up to 1 GiB of freed heap memory instead of returning it to the system. Call once at start-up,
// before any thread is started. Changes nothing the program computes.
void keep_frame_buffers_in_heap();

#endif  // APP_HEAP_TUNING_H
