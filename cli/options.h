// The options of the imaging command (--threads, --format, ...), found anywhere on the line and
// taken out of it; every other word is left, in order, for the chain.
#ifndef CLI_OPTIONS_H
#define CLI_OPTIONS_H

#include <string>
#include <vector>

#include "cli/args.h"
#include "imaging/io.h"

namespace cli {

struct Options {
    int threads = 0;  // 0: every processor
    int jobs = 1;
    bool jobs_given = false;
    imaging::SaveOptions save;
    imaging::FileFormat format = imaging::FileFormat::ByExtension;
    imaging::LoadOptions load;  // --keep-orientation: apply_orientation off
    bool strip = false;         // --strip: no metadata in the output
    std::string crossings;  // empty: standard error; "-": standard output
    bool crossings_given = false;
    bool time = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Reads argv[1 ..]: options into *options (--name VALUE or --name=VALUE; -h), everything else
// into *words. A word "--" is kept in *words (batch's separator). Unknown options and malformed
// values are usage errors, values out of range refusals.
Failure parse_options(int argc, char** argv, Options* options, std::vector<std::string>* words);

}  // namespace cli

#endif  // CLI_OPTIONS_H
