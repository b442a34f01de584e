// The operation table of the imaging command: for each operation its name, group, arguments
// (with their ranges), one help line, an example and the toolkit call that carries it out.
// Help, the nearest-name suggestion and the chain reader all read this one table.
#ifndef CLI_OPERATIONS_H
#define CLI_OPERATIONS_H

#include <string>
#include <vector>

#include "cli/args.h"
#include "imaging/imaging.h"
#include "imaging/io.h"

namespace cli {

using Args = std::vector<ArgValue>;

// Runs an image operation on *image (replacing it with a new image or changing it in place);
// false with the reason in *reason when the toolkit refuses.
using ImageFn = bool (*)(imaging::ImagePtr* image, const Args& args, std::string* reason);
// Checks what the argument types alone cannot (counts that depend on other arguments) before
// anything runs; a usage error or a refusal.
using CheckFn = Failure (*)(const Args& args);
// Makes a source image (the start of a chain instead of an input file); null with the reason.
using SourceFn = Fl_RGB_Image* (*)(const Args& args, std::string* reason);
// Runs an operation that reads or changes the metadata carried beside the image (the colour
// profile) as well as the image; false with the reason.
using MetadataFn = bool (*)(imaging::ImagePtr* image, imaging::ImageMetadata* metadata,
                            const Args& args, std::string* reason);
// Loads the input file itself when the operation comes first (in place of load then run: the
// thumbnail's reduced decode); a refusal with the file layer's message.
using LoadFn = Failure (*)(const std::string& input, const Args& args,
                           const imaging::LoadOptions& options, imaging::ImagePtr* image,
                           imaging::ImageMetadata* metadata);

struct Operation {
    const char* name;
    std::vector<const char*> aliases;  // other words for it (help names them; never suggested)
    const char* group;                 // help lists operations by group, in table order
    std::vector<ArgRule> args;
    const char* help;               // one line
    const char* example;            // a whole command line
    ImageFn run;                    // image operations
    SourceFn make;                  // sources (new, gradient): run is null
    bool prints_crossings = false;  // writes the polygon fill's report on standard output
    CheckFn check = nullptr;
    LoadFn load = nullptr;  // how it loads the input when it is the chain's first step
    MetadataFn with_metadata = nullptr;  // in place of run
};

// Every operation, in the order help shows them.
const std::vector<Operation>& operations();
// word in lower case with '_' as '-': how operation names are compared.
std::string normalised_name(const std::string& word);
// The operation named (or aliased) word, '_' counting as '-' and case ignored; null when none.
const Operation* find_operation(const std::string& word);
// The group names in help order.
std::vector<const char*> operation_groups();

}  // namespace cli

#endif  // CLI_OPERATIONS_H
