// frame_bench's command line (see options.h).
#include "bench/frame_bench/options.h"

#include "app/options.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace frame_bench {

namespace {

// Reads a number of at most 1,000,000 from "--name=V", "--name:V" or "--name V". Returns false
// when the argument is not --name; sets *bad when it is but its value is not such a number.
bool take_int(const char* name, int argc, char** argv, int& i, int& value, std::string* bad) {
    const std::size_t n = std::strlen(name);
    const char* text = nullptr;
    // This matches a prefix only. The character after it decides: '=' or ':' starts the value, the
    // end of the argument means the value comes next, and anything else, as in "--widths", is
    // another option.
    if (std::strncmp(argv[i], name, n) != 0) return false;
    if (argv[i][n] == '=' || argv[i][n] == ':') {
        text = argv[i] + n + 1;
    } else if (argv[i][n] == '\0') {
        if (i + 1 >= argc) {
            *bad = std::string(name) + " needs a value";
            // True together with a filled *bad means "mine, but wrong": it stops the caller from
            // trying further names, and the caller then reports the message.
            return true;
        }
        // Moving i, which is the caller's own loop index, keeps the value from being parsed again
        // as an argument. The next argument is taken whatever it looks like, so "--width --json"
        // ends in a bad value message.
        text = argv[++i];
    } else {
        return false;
    }
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The first test catches an empty value such as "--width=", the second trailing text such as
    // "12x". A number too large for long comes back from strtol as its limit and fails the range
    // test, so the cast to int below cannot lose anything.
    if (end == text || *end != '\0' || v < 0 || v > 1000000) {
        *bad = std::string("bad value for ") + name + ": " + text +
               " (a whole number from 0 to 1000000)";
        return true;
    }
    value = static_cast<int>(v);
    return true;
}

// An argument holding "--max:" goes through drawperf's parser on its own, so that it means what
// it means to drawperf: a value that is not a positive number is ignored, one above the limit is
// ignored with a message, and a later argument overrides an earlier one.
void take_segment_count(char* argument, int& segments) {
    // The argument array holds plain char pointers, so the program name has to be a writable array
    // and not a string literal. It fills the place of argv[0], and the real argument follows as
    // argv[1].
    char program[] = "frame_bench";
    char* args[] = {program, argument, nullptr};
    // The parser's result is read back from segment_count. Loading the current value first means
    // that an ignored argument leaves the count as it was.
    segment_count = segments;
    parse_command_line(2, args);
    segments = segment_count;
}

}  // namespace

// Returns 0 for an unset or unusable value, which parse_options takes as "not given". Of a list
// only the first entry counts: "8,4" gives 8 and " 4 " gives 4, while "4x" and "0" give 0.
int threads_from_omp_num_threads(const char* value) {
    if (!value) return 0;
    while (*value == ' ' || *value == '\t') ++value;
    char* end = nullptr;
    const long v = std::strtol(value, &end, 10);
    if (end == value || v <= 0 || v > INT_MAX) return 0;
    while (*end == ' ' || *end == '\t') ++end;
    // After the number only the end of the text or a comma may follow; what comes after the comma
    // is not checked.
    if (*end != '\0' && *end != ',') return 0;
    return static_cast<int>(v);
}

// Doubles from 1 while below top, then adds top itself: 12 gives 1, 2, 4, 8, 12. The strict
// comparison keeps a power of two from appearing twice, so 8 gives 1, 2, 4, 8. A top of 0 or less
// gives the single count 1, so the list is never empty.
std::vector<int> sweep_counts(int top) {
    std::vector<int> counts;
    for (int n = 1; n < top; n *= 2) counts.push_back(n);
    counts.push_back(top > 0 ? top : 1);
    return counts;
}

// Works on a local Options and copies it out only where it returns run, so help and error leave
// *options untouched. The environment value and the core count come in as parameters, and the
// thread defaults are settled after the loop, once it is known whether --threads was given.
ParseResult parse_options(int argc, char** argv, const char* omp_num_threads, int cores,
                          Options* options, std::string* message) {
    Options o;
    Settings& s = o.settings;
    int threads = -1;  // -1: not given
    std::string bad;
    for (int i = 1; i < argc; ++i) {
        // The text may stand anywhere in the argument, so "x--max:4" counts too. This test comes
        // first, otherwise such forms would end as unknown arguments.
        if (std::strstr(argv[i], "--max:")) {
            take_segment_count(argv[i], s.segments);
            continue;
        }
        // The chain stops at the first name that claims the argument, and i may by then have moved
        // on to its value.
        if (take_int("--width", argc, argv, i, s.width, &bad) ||
            take_int("--height", argc, argv, i, s.height, &bad) ||
            take_int("--frames", argc, argv, i, s.frames, &bad) ||
            take_int("--warmup", argc, argv, i, s.warmup, &bad) ||
            take_int("--settle", argc, argv, i, s.settle, &bad) ||
            take_int("--threads", argc, argv, i, threads, &bad) ||
            take_int("--repeat", argc, argv, i, s.repeat, &bad)) {
            if (!bad.empty()) {
                *message = bad;
                return ParseResult::error;
            }
            continue;
        }
        if (std::strcmp(argv[i], "--no-sweep") == 0) {
            o.sweep = false;
        } else if (std::strcmp(argv[i], "--json") == 0) {
            o.json = true;
        } else if ((std::strcmp(argv[i], "--svg") == 0 || std::strcmp(argv[i], "--save") == 0)) {
            if (i + 1 >= argc) {
                *message = std::string(argv[i]) + " needs a file name";
                return ParseResult::error;
            }
            // The target is picked before i moves, while argv[i] still names the option.
            std::string& file = std::strcmp(argv[i], "--svg") == 0 ? o.svg : o.save;
            file = argv[++i];
        } else if (std::strcmp(argv[i], "--compare") == 0) {
            // Takes file names up to the next argument that starts with "--", so "--compare a b
            // --svg c" compares a and b and leaves --svg to the loop. A repeated --compare adds to
            // the list.
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                o.compare.push_back(argv[++i]);
            if (o.compare.empty()) {
                *message = "--compare needs at least one saved report (a file --save or --json wrote)";
                return ParseResult::error;
            }
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            // Help wins over whatever follows it, but an error in an earlier argument has already
            // returned.
            return ParseResult::help;
        } else {
            *message = std::string("unknown argument '") + argv[i] + "' (--help lists the options)";
            return ParseResult::error;
        }
    }
    // Comparing measures nothing, so the checks of size and thread count are skipped, and the
    // thread fields keep their initial values.
    if (!o.compare.empty()) {
        *options = o;
        return ParseResult::run;
    }
    // An explicit 0 differs from -1, which stands for no --threads at all. The message names the
    // default that would apply without the option.
    if (threads == 0) {
        *message = "--threads 0 is not a thread count: give 1 or more (without --threads: " +
                   std::string(omp_num_threads && threads_from_omp_num_threads(omp_num_threads)
                                   ? "OMP_NUM_THREADS"
                                   : "all cores") +
                   ")";
        return ParseResult::error;
    }
    // Warm-up and settle are left out because 0 is valid for them: their loops then simply add no
    // frames or updates.
    if (s.width <= 0 || s.height <= 0 || s.segments <= 0 || s.frames <= 0 || s.repeat <= 0) {
        *message = "width, height, segments, frames and repeat must be positive";
        return ParseResult::error;
    }
    const int from_environment = threads_from_omp_num_threads(omp_num_threads);
    // --threads does not change the top of the sweep. With 8 cores, no OMP_NUM_THREADS and
    // --threads 3, the sweep runs 1, 2, 4, 8 and run_bench measures 3 as an extra row.
    o.sweep_top = from_environment > 0 ? from_environment : (cores > 0 ? cores : 1);
    if (threads > 0) {
        o.threads = threads;
        o.threads_reason = "--threads";
    } else if (from_environment > 0) {
        o.threads = from_environment;
        o.threads_reason = "OMP_NUM_THREADS";
    } else {
        // With no usable environment value, sweep_top holds the core count here, or 1 if that was
        // not positive.
        o.threads = o.sweep_top;
        o.threads_reason = "all cores";
    }
    *options = o;
    return ParseResult::run;
}

// The defaults and limits are written out as plain text, so a change to the settings or to the
// parser has to be repeated here by hand.
std::string usage_text() {
    return
        "usage: frame_bench [--width W] [--height H] [--max:N] [--frames N] [--warmup N]\n"
        "                   [--settle N] [--threads N] [--repeat N] [--no-sweep] [--json]\n"
        "                   [--save FILE] [--svg FILE]\n"
        "       frame_bench --compare FILE... [--svg FILE]\n"
        "Measures drawperf's frame without a window: a sweep 1, 2, 4, ... threads, then the\n"
        "chosen thread count, each row printed as it finishes with the CPUs that other programs\n"
        "kept busy meanwhile (from /proc/stat).\n"
        "  --width, --height  canvas size (default 1280 x 692, drawperf's window on 1920 x 1040);\n"
        "                     its pixel array (W x H x 3 bytes) must stay below 2^32 bytes\n"
        "  --max:N            segments, read by drawperf's own parser: every form drawperf\n"
        "                     accepts (x--max:4, --max:3:5, ...) means the same here (default 1)\n"
        "  --frames N         measured frames per thread count (default 100)\n"
        "  --warmup N         frames run before measuring (default 10)\n"
        "  --settle N         scene updates before the first frame, so that the segments have\n"
        "                     spread out from their start in the corner (default 300)\n"
        "  --threads N        thread count of the chosen row, 1 or more (default: OMP_NUM_THREADS\n"
        "                     when it is set, otherwise all cores)\n"
        "  --repeat N         runs per thread count, the fastest reported (default 1)\n"
        "  --no-sweep         measure the chosen thread count only\n"
        "  --json             print the results as JSON (machine, build, load and rows)\n"
        "  --save FILE        write that JSON to FILE as well, for --compare\n"
        "  --svg FILE         write a chart of the sweep (or of the one run) as SVG; with\n"
        "                     --compare, one chart of all the compared runs\n"
        "  --compare FILE...  print saved runs side by side (fps and speed-up per thread count,\n"
        "                     per-stage times) instead of measuring; a run made on another\n"
        "                     canvas size or segment count than the first is flagged, and no\n"
        "                     ratio to the first is printed for it\n"
        "Environment: OMP_NUM_THREADS, when set, is the default of --threads and the top of the\n"
        "sweep (otherwise all cores).\n"
        "When other programs keep more than a quarter of the CPUs busy during a row, a warning\n"
        "goes to standard error and into the chart. Errors exit with status 2.\n";
}

}  // namespace frame_bench
