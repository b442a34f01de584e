// Redirecting standard output while a command runs (see crossings.h).
#include "cli/crossings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "imaging/io.h"

namespace cli {
namespace {

// Whether two paths name one file: the same device and inode when both exist, else the same
// path once made absolute and normal.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const bool ea = stat(a.c_str(), &sa) == 0, eb = stat(b.c_str(), &sb) == 0;
    if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (ea != eb) return false;
    std::error_code ec1, ec2;
    const auto ca = std::filesystem::weakly_canonical(a, ec1);
    const auto cb = std::filesystem::weakly_canonical(b, ec2);
    return !ec1 && !ec2 && ca == cb;
}

// Whether the crossings file can be written: an existing one opened for writing (not emptied),
// or the folder of a new one.
Failure check_writable(const std::string& path) {
    const std::string what = "--crossings " + path + ": ";
    if (imaging::descriptor_of_path(path.c_str()) >= 0) return Failure();
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return refusal(what + std::strerror(EISDIR));
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno != ENXIO) return refusal(what + std::strerror(errno));
        if (fd >= 0) close(fd);
        return Failure();
    }
    if (errno != ENOENT) return refusal(what + std::strerror(errno));
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (access(folder.c_str(), W_OK | X_OK) != 0) return refusal(what + std::strerror(errno));
    return Failure();
}

}  // namespace

Failure StdoutRedirect::begin(const std::string& crossings,
                              const std::vector<std::pair<std::string, std::string>>& files) {
    std::fflush(stdout);
    if (crossings == "-") return Failure();
    int target = 2;
    if (!crossings.empty()) {
        for (const auto& file : files)
            if (!file.second.empty() && same_file(crossings, file.second))
                return refusal("--crossings " + crossings + " is the " + file.first + " (" + file.second +
                               "); choose another file for the crossings");
        Failure f = check_writable(crossings);
        if (f.failed()) return f;
        std::FILE* unnamed = std::tmpfile();
        if (!unnamed) return refusal("--crossings " + crossings + ": no temporary file: " + std::strerror(errno));
        kept_ = fcntl(fileno(unnamed), F_DUPFD_CLOEXEC, 3);
        std::fclose(unnamed);
        if (kept_ < 0) return refusal("--crossings " + crossings + ": " + std::strerror(errno));
        target = kept_;
        path_ = crossings;
    }
    saved_ = fcntl(1, F_DUPFD_CLOEXEC, 3);  // -1 when standard output is closed
    dup2(target, 1);
    redirected_ = true;
    return Failure();
}

void StdoutRedirect::restore() {
    if (!redirected_) return;
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, 1);
        close(saved_);
    } else {
        close(1);
    }
    saved_ = 1;
    redirected_ = false;
}

Failure StdoutRedirect::finish() {
    restore();
    if (kept_ < 0) return Failure();
    std::string text;
    char buffer[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(kept_, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(kept_);
            kept_ = -1;
            return refusal("--crossings " + path_ + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        text.append(buffer, std::size_t(n));
        at += n;
    }
    close(kept_);
    kept_ = -1;
    imaging::IoStatus status;
    if (!imaging::save_bytes(text.data(), text.size(), path_.c_str(), &status))
        return refusal("--crossings " + path_ + ": " + status.message);
    return Failure();
}

StdoutRedirect::~StdoutRedirect() {
    restore();
    if (kept_ >= 0) close(kept_);
}

}  // namespace cli
