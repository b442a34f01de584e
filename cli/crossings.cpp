// Redirecting standard output while a command runs (see crossings.h).
#include "cli/crossings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

Failure StdoutRedirect::begin(const std::string& crossings) {
    std::fflush(stdout);
    if (crossings == "-") return Failure();
    int target = 2;
    if (!crossings.empty()) {
        target = open(crossings.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (target < 0) return refusal("--crossings " + crossings + ": " + std::strerror(errno));
    }
    saved_ = fcntl(1, F_DUPFD_CLOEXEC, 3);  // -1 when standard output is closed
    dup2(target, 1);
    if (target != 2) close(target);
    redirected_ = true;
    return Failure();
}

StdoutRedirect::~StdoutRedirect() {
    if (!redirected_) return;
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, 1);
        close(saved_);
    } else {
        close(1);
    }
}

}  // namespace cli
