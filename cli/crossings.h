// The polygon fill prints its crossings on standard output, by definition of that operation.
// While the command runs, file descriptor 1 points at standard error (or at a temporary file that
// becomes --crossings FILE), and the real standard output is kept for the image that OUTPUT '-'
// asks for.
#ifndef CLI_CROSSINGS_H
#define CLI_CROSSINGS_H

#include <string>
#include <utility>
#include <vector>

#include "cli/args.h"

namespace cli {

class StdoutRedirect {
public:
    StdoutRedirect() = default;
    ~StdoutRedirect();  // flushes and puts standard output back; unkept crossings are dropped
    StdoutRedirect(const StdoutRedirect&) = delete;
    StdoutRedirect& operator=(const StdoutRedirect&) = delete;

    // Keeps the real standard output and points descriptor 1 at standard error (crossings
    // empty), at an unnamed temporary file for the file crossings, or leaves it ("-"). files are
    // the command's other files (what each is, its path): a crossings file that is one of them
    // (the same file, or the same path) is refused before anything is written, as is one that
    // cannot be written.
    Failure begin(const std::string& crossings,
                  const std::vector<std::pair<std::string, std::string>>& files);
    // The real standard output, where an image written to '-' goes.
    int image_fd() const { return saved_; }
    // Puts standard output back and writes the crossings printed so far to the crossings file
    // the way images are saved (a temporary beside it, renamed over it); a refusal when that
    // fails.
    Failure finish();

private:
    void restore();
    int saved_ = 1;
    bool redirected_ = false;
    int kept_ = -1;  // the unnamed file holding the crossings, or -1
    std::string path_;
};

}  // namespace cli

#endif  // CLI_CROSSINGS_H
