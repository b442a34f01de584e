// The polygon fill prints its crossings on standard output, by definition of that operation.
// While the command runs, file descriptor 1 points at standard error (or at --crossings FILE),
// and the real standard output is kept for the image that OUTPUT '-' asks for.
#ifndef CLI_CROSSINGS_H
#define CLI_CROSSINGS_H

#include <string>

#include "cli/args.h"

namespace cli {

class StdoutRedirect {
public:
    StdoutRedirect() = default;
    ~StdoutRedirect();  // flushes and puts standard output back
    StdoutRedirect(const StdoutRedirect&) = delete;
    StdoutRedirect& operator=(const StdoutRedirect&) = delete;

    // Keeps the real standard output and points descriptor 1 at standard error (crossings
    // empty), at the file crossings (created or emptied), or leaves it ("-"). A refusal when the
    // file cannot be created.
    Failure begin(const std::string& crossings);
    // The real standard output, where an image written to '-' goes.
    int image_fd() const { return saved_; }

private:
    int saved_ = 1;
    bool redirected_ = false;
};

}  // namespace cli

#endif  // CLI_CROSSINGS_H
