// Parsing of drawperf's two options (see options.h).
//
// The value of --max: is the text after the last ':' of the argument, read the way atoi reads a
// number (leading white space, an optional sign, decimal digits up to the first other character,
// no digits giving 0), except that overflow is detected instead of being left undefined.
#include "app/options.h"

#include <climits>
#include <cstdio>
#include <cstring>

bool two_thirds_window = true;

namespace {

enum class ValueKind { not_positive, accepted, too_large };

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Classifies `text` as atoi would read it; *value receives accepted counts.
ValueKind read_count(const char* text, std::int32_t* value) {
    while (is_space(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = (*text++ == '-');
    // Accumulate up to just past INT_MAX; anything beyond is "too large" whatever follows.
    long long magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (*text - '0');
    }
    if (negative || magnitude == 0) return ValueKind::not_positive;
    if (magnitude > max_segment_count) return ValueKind::too_large;
    *value = static_cast<std::int32_t>(magnitude);
    return ValueKind::accepted;
}

// The name messages start with: the last part of argv[0] ("drawperf", or "frame_bench", which
// reads --max: through this parser too).
const char* program_name(const char* argv0) {
    if (!argv0 || !*argv0) return "drawperf";
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

void apply_max_option(const char* argument, const char* program) {
    const char* value_text = std::strrchr(argument, ':') + 1;
    if (*value_text == '\0') return;
    std::int32_t value = 0;
    switch (read_count(value_text, &value)) {
        case ValueKind::accepted:
            segment_count = value;
            break;
        case ValueKind::too_large:
            std::fprintf(stderr, "%s: --max: accepts at most %d segments; keeping %d\n", program,
                         static_cast<int>(max_segment_count), static_cast<int>(segment_count));
            break;
        case ValueKind::not_positive:
            break;
    }
}

}  // namespace

void parse_command_line(int argc, char** argv) {
    const char* const program = program_name(argc > 0 ? argv[0] : nullptr);
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!argument) continue;
        if (std::strstr(argument, "--max:")) {
            apply_max_option(argument, program);
        } else if (std::strstr(argument, "--fs")) {
            two_thirds_window = false;
        }
    }
}
