// Storage of the canvas global, its creation and the words for a refused image (see canvas.h).
#include "app/canvas.h"

#include "imaging/imaging.h"

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

// Holds the shared canvas pointer and, when a canvas cannot be made, explains why. Creation
// replaces the old image and reports only success or failure. The explanation is worked out
// afterwards from the requested size alone: no pixels, too many bytes, or otherwise memory, with
// figures read from the system at that moment.
Fl_RGB_Image* canvas = nullptr;

namespace {

constexpr double mib = 1024.0 * 1024.0;
constexpr long long pixel_array_limit = 4294967296LL;  // 2^32 bytes

// A byte count as "812 MiB" or "23.4 GiB".
std::string size_text(double bytes) {
    char text[32];
    // The unit is chosen before rounding, so 1023.6 MiB prints as "1024 MiB".
    if (bytes >= 1024.0 * mib)
        std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * mib));
    else
        std::snprintf(text, sizeof text, "%.0f MiB", bytes / mib);
    return text;
}

// A value of /proc/meminfo in bytes, or -1.
double meminfo_bytes(const std::string& text, const char* key) {
    std::istringstream lines(text);
    std::string line;
    // The colon makes the whole key match, not just the start of a longer one.
    const std::string prefix = std::string(key) + ":";
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::istringstream fields(line.substr(prefix.size()));
        double kib = 0;
        // Extraction stops at the unit after the number; 16384 becomes 16777216 bytes.
        if (fields >> kib) return kib * 1024.0;
    }
    return -1;
}

}  // namespace

bool create_canvas(int width, int height) {
    // Discarding first avoids holding two images at once, and means a rejected size also loses the
    // previous canvas.
    imaging::discard_image(&canvas);
    if (width <= 0 || height <= 0) return false;
    canvas = imaging::create_filled_image(static_cast<std::uint32_t>(width),
                                          static_cast<std::uint32_t>(height), 3, 0x00000000u);
    return canvas != nullptr;
}

std::string canvas_refusal(long long width, long long height) {
    std::ostringstream out;
    if (width <= 0 || height <= 0) {
        out << "a " << width << " x " << height << " canvas has no pixels; width and height must "
            << "be at least 1";
        return out.str();
    }
    const long long bytes = width * height * 3;  // both at most INT_MAX: no overflow
    out << "a " << width << " x " << height << " canvas needs " << bytes
        << " bytes (width x height x 3); ";
    // The largest square below the limit is 37837 a side (4294915707 bytes); 37838 reaches it.
    if (bytes >= pixel_array_limit)
        out << "the toolkit makes no image of 2^32 bytes (4 GiB) or more";
    else
        out << "memory exhausted: " << memory_available_text();
    return out.str();
}

std::string memory_available_text() {
    std::ostringstream text;
    std::ifstream in("/proc/meminfo");
    // If the file cannot be opened, the text stays empty, both lookups give -1 and the result says
    // unknown.
    if (in) text << in.rdbuf();
    const double available = meminfo_bytes(text.str(), "MemAvailable");
    const double total = meminfo_bytes(text.str(), "MemTotal");
    std::string out = available >= 0 && total > 0
                          ? size_text(available) + " available of " + size_text(total)
                          : std::string("available memory unknown");
    rlimit limit{};
    // The soft limit is the one the kernel enforces.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        out += ", address space limited to " + size_text(static_cast<double>(limit.rlim_cur)) +
               " (ulimit -v)";
    return out;
}
