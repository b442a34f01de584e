// Whole text files in and out: the kernel's /proc files frame_bench reads, and the reports and
// charts it writes.
#ifndef FRAME_BENCH_FILES_H
#define FRAME_BENCH_FILES_H

#include <string>

namespace frame_bench {

// The file's whole text, or "" when it cannot be read.
std::string read_text_file(const char* path);

// Writes text to path; false when it cannot.
bool write_text_file(const std::string& path, const std::string& text);

}  // namespace frame_bench

#endif  // FRAME_BENCH_FILES_H
