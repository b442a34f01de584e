// The render thread: after a one-second pause it renders frames flat out (scene update, then under
// FLTK's lock the trail, the scene drawing and the hand-over of the canvas to the display box),
// times each frame with a 32-bit millisecond tick counter and rewrites the fps label about once a
// second. Also the window's close callback, which stops and joins the thread before hiding the
// window.
#ifndef APP_RENDER_LOOP_H
#define APP_RENDER_LOOP_H

#include "app/fps_report.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

class Fl_Widget;

extern pthread_t render_thread;
// True from a successful start_render_thread() until the close callback has joined the thread.
extern bool render_thread_started;
// Set once by the close callback; the render thread checks it after its pause and after each frame.
extern std::atomic<bool> stop_rendering;
// The fps label; display_box's label points at it. Written only under FLTK's lock.
extern char label_text[label_text_size];

// Milliseconds of the monotonic clock, truncated to 32 bits (wraps about every 49.7 days).
std::uint32_t tick_count();

// Seams for tests; the program leaves both as they are.
// The clock render_frame reads for frame times and report decisions: tick_count unless a test
// installs a clock it controls.
extern std::uint32_t (*frame_clock)();
// Counts the frames that have reached the point just before render_frame takes FLTK's lock. A
// thread that holds the lock knows from a change of it that the render thread is past its pause
// and waits for the lock (or is about to ask for it) and has drawn nothing of that frame yet.
extern std::atomic<std::uint32_t> frames_at_lock;

// The trail step the toolkit refused in the last frame (build_and_blend_trail's result), or null.
// render_thread_main ends the program with a message and exit status 2 when it is set.
extern const char* trail_refusal;

// Prints "drawperf: <message>" on standard error and ends the process with exit status 2 at
// once (from any thread; no destructors run).
[[noreturn]] void end_with_error(const std::string& message);

// Gives up the rest of the processor time slice.
void yield_processor();

// One frame: the scene update outside the lock, then under FLTK's lock the trail, the segments,
// the wave and its advance, the canvas handed to display_box again, the trail released, the frame
// time counted and, when more than a second has passed since the last report, the label rewritten;
// the box and the window are marked for redrawing, the lock is released, the GUI thread woken and
// the processor yielded. Returns true when a report was made (the caller resets the counters).
// display_box and main_window may be null (headless use): their calls are then skipped.
bool render_frame(FrameCounters& counters);

// Entry of the render thread; the argument is not used. Ends with pthread_exit(nullptr), or, when
// a frame's trail was refused or memory ran out (std::bad_alloc), ends the program through
// end_with_error.
void* render_thread_main(void*);

// Creates the render thread with default attributes and raises it to the highest priority of its
// scheduling policy (whether that works is not examined). Returns false if it could not be created.
bool start_render_thread();

// Callback of main_window, run on the GUI thread with FLTK's lock held. Ignores every other
// widget. Sets stop_rendering, and if the thread runs, releases the lock while joining it (the
// thread needs the lock to finish its frame), takes the lock again and hides main_window.
void on_main_window_close(Fl_Widget* widget, void* data);

#endif  // APP_RENDER_LOOP_H
