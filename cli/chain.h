// A chain of operations: read from the words of the command line with the operation table, the
// image files its operations take loaded once, then run in order on an image with each step
// timed.
#ifndef CLI_CHAIN_H
#define CLI_CHAIN_H

#include <cstddef>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/operations.h"
#include "imaging/imaging.h"
#include "imaging/io.h"

namespace cli {

struct Step {
    const Operation* op = nullptr;
    Args args;
    std::string text;  // the operation and its words as typed, for messages
};

struct Chain {
    std::vector<Step> steps;  // a source (new, gradient) can only be the first
    bool starts_with_source() const { return !steps.empty() && steps[0].op->make; }
    bool prints_crossings() const;
    // The first step loads the input itself (thumbnail).
    bool loads_input() const { return !steps.empty() && steps[0].op->load; }
};

// Reads steps from words[begin, end). allow_source lets the first word name a source.
// after_end, when not null, is the word after the chain (the output file), named in the message
// of an argument that is missing because the chain ended.
Failure read_chain(const std::vector<std::string>& words, std::size_t begin, std::size_t end,
                   bool allow_source, const std::string* after_end, Chain* chain);

// The files the chain's operations read: image files (composite, subtract, mask) and list files
// (@FILE), as typed.
std::vector<std::string> chain_files(const Chain& chain);

// Loads the image files that the chain's operations take (composite, subtract, mask).
Failure load_chain_files(Chain* chain, const imaging::LoadOptions& options);

// How long one step took.
struct StepTime {
    std::string step;
    double ms;
};

// Loads the chain's input file ("-": standard input): through the first step's own loader when it
// has one (the thumbnail's reduced load, which also does that step's work: *first is then 1),
// else through the file layer (*first 0). The time taken goes to *times ("load", or "load and "
// and the step). The file's metadata goes to *metadata when not null (the thumbnail's reduced load
// hands back none).
Failure load_chain_input(const Chain& chain, const std::string& input,
                         const imaging::LoadOptions& options, imaging::ImagePtr* image,
                         std::size_t* first, std::vector<StepTime>* times,
                         imaging::ImageMetadata* metadata = nullptr);

// Runs the steps from steps[first] on in order on *image (a source step makes it), with the
// metadata carried beside it (none when null: operations on the profile then see none). A refusal
// names the step and the toolkit's reason; *image is then whatever the last successful step left.
Failure run_chain(const Chain& chain, imaging::ImagePtr* image, std::vector<StepTime>* times,
                  std::size_t first = 0, imaging::ImageMetadata* metadata = nullptr);

// Milliseconds on a steady clock since an arbitrary start.
double now_ms();

// A JSON string literal of text.
std::string json_string(const std::string& text);

// The --time report of one image, one line of JSON:
// {"input":...,"output":...,"steps":[{"step":"load","ms":1.2},...],"total_ms":...}.
std::string time_report(const std::string& input, const std::string& output,
                        const std::vector<StepTime>& times, double total_ms);

}  // namespace cli

#endif  // CLI_CHAIN_H
