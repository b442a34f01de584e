// Whole text files in and out: the kernel's /proc files frame_bench reads, and the reports and
// charts it writes.
#ifndef BENCH_SUPPORT_FILES_H
#define BENCH_SUPPORT_FILES_H

#include <string>

namespace bench_support {

// The file's whole text, or "" when it cannot be read.
std::string read_text_file(const char* path);

// Writes text to path; false when it cannot.
bool write_text_file(const std::string& path, const std::string& text);

}  // namespace bench_support

#endif  // BENCH_SUPPORT_FILES_H
