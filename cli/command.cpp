// The imaging command (see command.h): options, then help, a batch, or one chain from an input
// (or a source) to an output.
#include "cli/command.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/chain.h"
#include "cli/crossings.h"
#include "cli/files.h"
#include "cli/help.h"
#include "cli/operations.h"
#include "cli/options.h"
#include "cli/signals.h"

#ifndef IMAGING_VERSION
#define IMAGING_VERSION "unknown"
#endif

namespace cli {
namespace {

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// `imaging help [OP]` and --help: to standard output, which the user asked for.
int show_help(const std::vector<std::string>& words, std::size_t first) {
    for (std::size_t i = first; i < words.size(); ++i) {
        const Operation* op = find_operation(words[i]);
        if (op) {
            print_operation_help(stdout, *op);
            return 0;
        }
    }
    if (first < words.size() && words[first] != "batch") {
        return report(unknown_operation(words[first]));
    }
    print_overview(stdout);
    return 0;
}

// `imaging info FILE...`: each file's size (upright) and channels, then what it carries beside the
// pixels: the orientation it states, its colour profile's description, Exif and XMP; one line
// each on standard output (the data asked for). A file that cannot be read is reported and makes
// the status 1.
int show_info(const Options& options, const std::vector<std::string>& words) {
    if (words.size() < 2) return report(usage_error("info: no FILE given (imaging info FILE...)"));
    int status = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        imaging::ImagePtr image;
        imaging::ImageMetadata metadata;
        const Failure f = load_input(words[i], options.load, &image, &metadata);
        if (f.failed()) {
            status = report(f);
            continue;
        }
        std::string line = words[i] + ": " + std::to_string(image->w()) + " x " +
                           std::to_string(image->h()) + (image->d() == 4 ? " RGBA" : " RGB");
        const int orientation = imaging::exif_orientation_of(metadata.exif);
        if (orientation != 0) {
            line += ", orientation " + std::to_string(orientation);
            if (orientation != 1)
                line += options.load.apply_orientation ? " (shown upright)" : " (kept as stored)";
        }
        if (!metadata.icc.empty()) {
            const std::string description = imaging::icc_profile_description(metadata.icc);
            line += ", profile '" + (description.empty() ? std::string("unnamed") : description) +
                    "' (" + std::to_string(metadata.icc.size()) + " bytes)";
        }
        if (!metadata.exif.empty()) line += ", Exif " + std::to_string(metadata.exif.size()) + " bytes";
        if (!metadata.xmp.empty()) line += ", XMP " + std::to_string(metadata.xmp.size()) + " bytes";
        if (metadata.empty()) line += ", no metadata";
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    return status;
}

// One chain: words are INPUT (or a source) ... OUTPUT.
int run_single(const Options& options, const std::vector<std::string>& words) {
    for (const std::string& w : words)
        if (w == "--")
            return report(
                usage_error("'--' separates a batch's inputs from its chain "
                            "(imaging batch OUTDIR INPUT... -- CHAIN)"));
    if (options.jobs_given)
        return report(usage_error("--jobs applies to batches (imaging batch ...)"));
    const Operation* first = find_operation(words[0]);
    const bool source = first && first->make;
    if (first && !source && !file_exists(words[0]))
        return report(usage_error("'" + words[0] +
                                  "' is an operation, but the first word names the input file: "
                                  "imaging INPUT " +
                                  words[0] + " ... OUTPUT"));
    if (words.size() < 2)
        return report(usage_error(source ? "the output file is missing"
                                         : "the output file is missing: imaging INPUT "
                                           "[OPERATION...] OUTPUT"));
    const std::string& output = words.back();
    imaging::FileFormat format;
    Failure f = output_format(output, options.format, &format);
    if (f.failed()) return report(f);
    if (output == "-" && options.crossings == "-")
        return report(usage_error("--crossings -: standard output already holds the image"));
    Chain chain;
    f = read_chain(words, source ? 0 : 1, words.size() - 1, true, &output, &chain);
    if (f.failed()) return report(f);
    f = load_chain_files(&chain, options.load);
    if (f.failed()) return report(f);

    std::vector<std::pair<std::string, std::string>> files;
    if (!source && words[0] != "-") files.push_back({"input", words[0]});
    if (output != "-") files.push_back({"output", output});
    for (const std::string& file : chain_files(chain)) files.push_back({"file of an operation", file});
    StdoutRedirect redirect;
    f = redirect.begin(options.crossings, files);
    if (f.failed()) return report(f);
    if (options.threads > 0) imaging::set_thread_count(std::min(options.threads, imaging::max_thread_count()));

    const double start = now_ms();
    std::vector<StepTime> times;
    imaging::ImagePtr image;
    imaging::ImageMetadata metadata;
    const std::string input = source ? std::string(first->name) : words[0];
    std::size_t first_step = 0;
    if (!source) {
        f = load_chain_input(chain, words[0], options.load, &image, &first_step, &times, &metadata);
        if (f.failed()) return report(f);
    }
    f = run_chain(chain, &image, &times, first_step, &metadata);
    if (f.failed()) return report(f);
    const double save_start = now_ms();
    f = write_output(image.get(), output, format,
                     output_options(options.save, metadata, options.strip), redirect.image_fd());
    if (f.failed()) return report(f);
    times.push_back({"save", now_ms() - save_start});
    f = redirect.finish();
    if (f.failed()) return report(f);
    if (options.time)
        std::fprintf(stderr, "%s\n", time_report(input, output, times, now_ms() - start).c_str());
    return 0;
}

}  // namespace

int run_command(int argc, char** argv) {
    // A reader that goes away (imaging ... - | head) gives a write error, not a silent death.
    signal(SIGPIPE, SIG_IGN);
    // Likewise a file-size limit: the save fails with its reason and removes its temporary.
    signal(SIGXFSZ, SIG_IGN);
    remove_temporaries_on_signals();
    Options options;
    std::vector<std::string> words;
    const Failure f = parse_options(argc, argv, &options, &words);
    if (f.failed()) return report(f);
    if (options.version) {
        std::printf("imaging %s\n", IMAGING_VERSION);
        return 0;
    }
    if (options.help) return show_help(words, 0);
    if (words.empty()) {
        std::fputs(
            "usage: imaging [OPTIONS] INPUT [OPERATION [ARGUMENT...]]... OUTPUT\n"
            "       imaging [OPTIONS] batch OUTDIR INPUT... -- [OPERATION...]...\n",
            stderr);
        print_try_help(stderr);
        return exit_usage;
    }
    if (words[0] == "help") return show_help(words, 1);
    if (words[0] == "batch") return run_batch(options, words);
    if (words[0] == "info") return show_info(options, words);
    return run_single(options, words);
}

}  // namespace cli
