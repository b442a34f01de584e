// Whole text files in and out (see files.h).
#include "bench/bench_support/files.h"

#include <fstream>
#include <sstream>

namespace bench_support {

std::string read_text_file(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

bool write_text_file(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

}  // namespace bench_support
