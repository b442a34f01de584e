// frame_bench's command line: OMP_NUM_THREADS as the default of --threads and the top of the
// sweep, the zero thread count refused, and the compare mode.
#include "bench/frame_bench/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using frame_bench::Options;
using frame_bench::ParseResult;

// Feeds whole command lines to parse_options and checks the options, the kind of result or the
// message. parse() plays the part of main: it puts the program name first, builds argv and hands
// over the text of OMP_NUM_THREADS as an argument, with null for a variable that is not set, so
// the tests do not touch the real environment. The core count of 15 is the answer expected where
// neither the option nor the variable gives a usable number.
ParseResult parse(std::vector<std::string> args, const char* omp, Options* o, std::string* message,
                  int cores = 15) {
    // Done before pointers are taken, because inserting can move the strings that argv points to.
    args.insert(args.begin(), "frame_bench");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    // As in main, argv ends with a null pointer that argc does not count.
    argv.push_back(nullptr);
    return frame_bench::parse_options(static_cast<int>(args.size()), argv.data(), omp, cores, o,
                                      message);
}

TEST(FrameBenchOptions, AllCoresByDefault) {
    Options o;
    std::string message;
    ASSERT_EQ(parse({}, nullptr, &o, &message), ParseResult::run) << message;
    EXPECT_EQ(o.threads, 15);
    EXPECT_EQ(o.sweep_top, 15);
    EXPECT_EQ(o.threads_reason, "all cores");
    // Powers of two, then the top itself, as 15 is not one of them. A top of 4 ends the list once,
    // without a duplicate.
    EXPECT_EQ(frame_bench::sweep_counts(o.sweep_top), (std::vector<int>{1, 2, 4, 8, 15}));
}

TEST(FrameBenchOptions, OmpNumThreadsIsTheDefaultAndTheTopOfTheSweep) {
    Options o;
    std::string message;
    ASSERT_EQ(parse({}, "4", &o, &message), ParseResult::run) << message;
    EXPECT_EQ(o.threads, 4);
    EXPECT_EQ(o.sweep_top, 4);
    EXPECT_EQ(o.threads_reason, "OMP_NUM_THREADS");
    EXPECT_EQ(frame_bench::sweep_counts(o.sweep_top), (std::vector<int>{1, 2, 4}));
    // --threads still chooses the row; the sweep keeps the environment's top.
    ASSERT_EQ(parse({"--threads", "3"}, "6,2", &o, &message), ParseResult::run) << message;
    EXPECT_EQ(o.threads, 3);
    // The first number of the list "6,2" counts. The 4 left in this Options object by the parse
    // above must be overwritten.
    EXPECT_EQ(o.sweep_top, 6);
    EXPECT_EQ(o.threads_reason, "--threads");
}

TEST(FrameBenchOptions, ReadsOmpNumThreadsAsTheRuntimeDoes) {
    EXPECT_EQ(frame_bench::threads_from_omp_num_threads("8"), 8);
    EXPECT_EQ(frame_bench::threads_from_omp_num_threads(" 8 "), 8);
    EXPECT_EQ(frame_bench::threads_from_omp_num_threads("8,4"), 8);
    // Zero means "no usable value" and covers empty, zero, negative, non-numeric and null input
    // alike.
    EXPECT_EQ(frame_bench::threads_from_omp_num_threads(""), 0);
    EXPECT_EQ(frame_bench::threads_from_omp_num_threads("0"), 0);
    EXPECT_EQ(frame_bench::threads_from_omp_num_threads("-2"), 0);
    EXPECT_EQ(frame_bench::threads_from_omp_num_threads("four"), 0);
    EXPECT_EQ(frame_bench::threads_from_omp_num_threads(nullptr), 0);
    Options o;
    std::string message;
    ASSERT_EQ(parse({}, "junk", &o, &message), ParseResult::run);
    // Junk in the variable falls back to the cores, whereas junk after --threads is an error.
    EXPECT_EQ(o.threads, 15);
}

TEST(FrameBenchOptions, ZeroThreadsIsRefused) {
    Options o;
    std::string message;
    EXPECT_EQ(parse({"--threads", "0"}, nullptr, &o, &message), ParseResult::error);
    // rfind with position 0 looks only at the start, so the message must begin with this text.
    EXPECT_EQ(message.rfind("--threads 0 is not a thread count", 0), 0u) << message;
    // A valid value in the environment does not rescue a bad option.
    EXPECT_EQ(parse({"--threads=0"}, "4", &o, &message), ParseResult::error);
    EXPECT_EQ(parse({"--threads", "x"}, nullptr, &o, &message), ParseResult::error);
    EXPECT_EQ(parse({"--threads"}, nullptr, &o, &message), ParseResult::error);
    EXPECT_EQ(parse({"--bogus"}, nullptr, &o, &message), ParseResult::error);
    EXPECT_EQ(parse({"--help"}, nullptr, &o, &message), ParseResult::help);
}

TEST(FrameBenchOptions, CompareTakesTheFilesThatFollow) {
    Options o;
    std::string message;
    ASSERT_EQ(parse({"--compare", "a.json", "b.json", "--svg", "c.svg"}, nullptr, &o, &message),
              ParseResult::run)
        << message;
    // The list of files stops at the next option, so --svg still gets its own value.
    EXPECT_EQ(o.compare, (std::vector<std::string>{"a.json", "b.json"}));
    EXPECT_EQ(o.svg, "c.svg");
    EXPECT_EQ(parse({"--compare"}, nullptr, &o, &message), ParseResult::error);
}

TEST(FrameBenchOptions, HelpNamesOmpNumThreadsAndTheCompareRule) {
    const std::string help = frame_bench::usage_text();
    // The searched text spans a line break, so rewrapping this part of the help breaks the match.
    EXPECT_NE(help.find("OMP_NUM_THREADS, when set, is the default of --threads and the top of the\n"
                        "sweep"),
              std::string::npos);
    EXPECT_NE(help.find("is flagged"), std::string::npos);
}

}  // namespace
