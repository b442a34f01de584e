// Where a save writes, and how (see save_bytes in imaging/io.h):
//  - a path naming a descriptor (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) is that
//    descriptor, written at its current position;
//  - an existing file that is not a regular file (a FIFO, a device) is opened for writing, without
//    creating or truncating it, and written straight, as the shell's `>` and cp do;
//  - an existing regular file is first opened for writing, so that the kernel's permission checks
//    decide whether the caller may write it; the new content then goes to a temporary file beside
//    the file that descriptor names (0600 while it is written, an unguessable name), which takes
//    the file's mode (and, when the saver may, its owner and group) and is renamed over it;
//  - a new file is made the same way, with the mode a new file gets (0666 less the umask).
// A symbolic link is followed only through that first open; in a sticky folder that anyone may
// write (/tmp), only the caller's own links are followed, as the target and as a folder on the way. A link whose target does not exist, or
// a loop of links, is refused and left as it is.
//
// The temporaries of the saves in progress are listed in a fixed table that
// remove_unfinished_saves, safe in a signal handler, walks.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "imaging/io/io_detail.h"

namespace imaging {

namespace {

using io_detail::Outcome;

// ---- the table of temporaries in progress ---------------------------------------------------

// One save in progress: the folder's descriptor (-1 when the slot is free) and the temporary's
// name in it. A save that finds every slot taken goes on unlisted.
struct PendingSlot {
    std::atomic<bool> taken{false};
    std::atomic<int> folder{-1};
    char name[NAME_MAX + 1];
};
constexpr int kPendingSlots = 64;
PendingSlot pending[kPendingSlots];

// A free slot, or -1 when every one is taken (the save then goes on unlisted).
int take_slot() {
    for (int i = 0; i < kPendingSlots; ++i) {
        bool expected = false;
        if (pending[i].taken.compare_exchange_strong(expected, true)) return i;
    }
    return -1;
}

// Lists the name in the slot: withdrawn while it is copied, so that a handler never reads half of
// one.
void list_pending(int slot, int folder, const char* name) {
    if (slot < 0) return;
    pending[slot].folder.store(-1, std::memory_order_release);
    std::strncpy(pending[slot].name, name, NAME_MAX);
    pending[slot].name[NAME_MAX] = '\0';
    pending[slot].folder.store(folder, std::memory_order_release);
}

void release_slot(int slot) {
    if (slot < 0) return;
    pending[slot].folder.store(-1, std::memory_order_release);
    pending[slot].taken.store(false, std::memory_order_release);
}

// ---- small helpers --------------------------------------------------------------------------

std::string quoted(const char* path) { return std::string("'") + path + "'"; }

bool fail_errno(Outcome& out, const char* path, int error) {
    return out.fail(IoError::CannotWrite, "cannot write " + quoted(path) + ": " + std::strerror(error));
}

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A decimal descriptor number that is the whole of text, or -1.
int descriptor_number(const char* text) {
    if (!*text) return -1;
    long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        v = v * 10 + (*p - '0');
        if (v > INT_MAX) return -1;
    }
    return static_cast<int>(v);
}

// The folder part of a path ("." for a bare name) and its last component.
void split_path(const std::string& path, std::string* folder, std::string* name) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

// Whether a symbolic link (link_info from lstat) at path may be followed by this process: not when
// it lies in a sticky folder anyone may write and belongs to someone else, where another user
// could have planted it to turn the save onto a file of the caller's.
bool may_follow(const std::string& path, const struct stat& link_info) {
    if (link_info.st_uid == ::geteuid()) return true;
    std::string folder, name;
    split_path(path, &folder, &name);
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) return false;
    const bool shared = (info.st_mode & S_ISVTX) && (info.st_mode & S_IWOTH);
    return !shared;
}

// Whether every symbolic link among the folders of path may be followed (may_follow): a link to
// a folder planted in /tmp by another user must not steer a save either.
bool folders_may_be_followed(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        struct stat info;
        if (::lstat(prefix.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && !may_follow(prefix, info)) return false;
    }
    return true;
}

// The mode a new file gets: 0666 less the process's umask (read from /proc, which leaves the
// umask alone; elsewhere set and put back once).
mode_t new_file_mode() {
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        std::fclose(f);
        if (found) return 0666 & ~mode_t(mask);
    }
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size, int* error) {
    while (size > 0) {
        const std::size_t piece = size < (std::size_t(1) << 30) ? size : (std::size_t(1) << 30);
        const ssize_t put = ::write(fd, data, piece);
        if (put < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// 12 letters and digits from the kernel's random source.
std::string random_letters() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[12];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    std::string s;
    for (std::size_t i = 0; i < sizeof bytes; ++i) s.push_back(kAlphabet[bytes[i] % 62]);
    return s;
}

// What the temporary takes from the file it replaces: its mode, owner and group.
struct Replaced {
    bool existing = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Writes data to a new temporary beside `name` in the folder `folder` and renames it over name.
bool write_and_rename(const char* path, int folder, const std::string& name, const Replaced& old,
                      const std::uint8_t* data, std::size_t size, Outcome& out) {
    // .NAME.XXXXXXXXXXXX.tmp, created 0600 and exclusively, so no one else reads or replaces it
    // while it is written.
    const std::string short_name = name.size() > 200 ? name.substr(0, 200) : name;
    // Each name is listed before the file is made, so that a signal at any moment after its
    // creation finds it.
    const int slot = take_slot();
    struct Releaser {
        int slot;
        ~Releaser() { release_slot(slot); }
    } releaser{slot};
    std::string temp;
    Descriptor fd;
    for (int attempt = 0; attempt < 100 && fd.fd < 0; ++attempt) {
        temp = "." + short_name + "." + random_letters() + ".tmp";
        list_pending(slot, folder, temp.c_str());
        do {
            fd.fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd.fd < 0 && errno == EINTR);
        if (fd.fd < 0) {
            const int error = errno;
            list_pending(slot, -1, "");
            if (error != EEXIST) return fail_errno(out, path, error);
        }
    }
    if (fd.fd < 0) return out.fail(IoError::CannotWrite, "cannot write " + quoted(path) + ": no free temporary name");

    int error = 0;
    bool written = write_all(fd.fd, data, size, &error);
    if (written) {
        // Owner and group first (a change of owner clears the set-id bits), then the final mode,
        // just before the rename. Keeping another user's ownership needs privilege; without it
        // the group is kept when the saver belongs to it.
        if (old.existing) {
            struct stat mine;
            if (::fstat(fd.fd, &mine) == 0 && (mine.st_uid != old.uid || mine.st_gid != old.gid)) {
                if (::fchown(fd.fd, old.uid, old.gid) != 0 && mine.st_gid != old.gid)
                    (void)::fchown(fd.fd, uid_t(-1), old.gid);
            }
        }
        const mode_t mode = old.existing ? (old.mode & 07777) : new_file_mode();
        if (::fchmod(fd.fd, mode) != 0) {
            written = false;
            error = errno;
        }
    }
    const int fd_number = fd.fd;
    fd.fd = -1;
    if (::close(fd_number) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlinkat(folder, temp.c_str(), 0);
        return fail_errno(out, path, error);
    }
    return true;
}

// A new file at path (nothing was there).
bool write_new(const char* path, const std::uint8_t* data, std::size_t size, Outcome& out) {
    std::string folder_path, name;
    split_path(path, &folder_path, &name);
    if (name.empty() || name == "." || name == "..") return fail_errno(out, path, EISDIR);
    Descriptor folder(open_retrying(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) return fail_errno(out, path, errno);
    return write_and_rename(path, folder.fd, name, Replaced(), data, size, out);
}

// An existing regular file that the kernel let us open for writing (info: that descriptor's fstat;
// through a link when through_link): replaced beside it, once its folder is found to hold it.
bool replace_regular(const char* path, const struct stat& info, bool through_link,
                     const std::uint8_t* data, std::size_t size, Outcome& out) {
    std::string resolved = path;
    if (through_link) {
        char* real = ::realpath(path, nullptr);
        if (!real) return fail_errno(out, path, errno);
        resolved = real;
        std::free(real);
    }
    std::string folder_path, name;
    split_path(resolved, &folder_path, &name);
    if (name.empty()) return fail_errno(out, path, EISDIR);
    Descriptor folder(open_retrying(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) return fail_errno(out, path, errno);
    // The name in that folder must still be the file the kernel let us open.
    struct stat now;
    if (::fstatat(folder.fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != info.st_dev ||
        now.st_ino != info.st_ino)
        return out.fail(IoError::CannotWrite, "cannot write " + quoted(path) + ": the file was moved or replaced while saving");
    Replaced old;
    old.existing = true;
    old.mode = info.st_mode;
    old.uid = info.st_uid;
    old.gid = info.st_gid;
    return write_and_rename(path, folder.fd, name, old, data, size, out);
}

// Writes data straight to an open descriptor that is not a regular file to be replaced.
bool write_straight(const char* path, int fd, const std::uint8_t* data, std::size_t size, Outcome& out) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int error = 0;
    if (!write_all(fd, data, size, &error)) return fail_errno(out, path, error);
    return true;
}

}  // namespace

int descriptor_of_path(const char* path) {
    if (!path) return -1;
    if (std::strcmp(path, "/dev/stdin") == 0) return 0;
    if (std::strcmp(path, "/dev/stdout") == 0) return 1;
    if (std::strcmp(path, "/dev/stderr") == 0) return 2;
    if (std::strncmp(path, "/dev/fd/", 8) == 0) return descriptor_number(path + 8);
    if (std::strncmp(path, "/proc/self/fd/", 14) == 0) return descriptor_number(path + 14);
    return -1;
}

void remove_unfinished_saves() noexcept {
    for (int i = 0; i < kPendingSlots; ++i) {
        const int folder = pending[i].folder.load(std::memory_order_acquire);
        if (folder >= 0) ::unlinkat(folder, pending[i].name, 0);
    }
}

namespace io_detail {

bool write_to_path(const char* path, const std::uint8_t* data, std::size_t size, Outcome& out) {
    const int named = descriptor_of_path(path);
    if (named >= 0) {
        const int flags = ::fcntl(named, F_GETFL);
        if (flags < 0) return fail_errno(out, path, errno);
        if ((flags & O_ACCMODE) == O_RDONLY) return fail_errno(out, path, EBADF);
        int error = 0;
        if (!write_all(named, data, size, &error)) return fail_errno(out, path, error);
        return true;
    }
    const std::string refused_link = "cannot write " + quoted(path) + ": " + std::strerror(EACCES) +
                                     " (a symbolic link of another user in a shared sticky folder is not followed)";
    if (!folders_may_be_followed(path)) return out.fail(IoError::CannotWrite, refused_link);
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat link_info;
        if (::lstat(path, &link_info) != 0) {
            if (errno == ENOENT) return write_new(path, data, size, out);
            return fail_errno(out, path, errno);
        }
        const bool link = S_ISLNK(link_info.st_mode);
        if (S_ISDIR(link_info.st_mode)) return fail_errno(out, path, EISDIR);
        if (link && !may_follow(path, link_info)) return out.fail(IoError::CannotWrite, refused_link);
        // Through the kernel's checks: write permission, read-only file systems, its own rules
        // for links. Non-blocking, so that a FIFO without a reader or a device cannot hang the
        // open itself.
        const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW);
        Descriptor fd(open_retrying(path, flags | O_NONBLOCK));
        if (fd.fd < 0 && errno == ENXIO) fd.fd = open_retrying(path, flags);  // a FIFO: wait for a reader
        if (fd.fd < 0) {
            const int error = errno;
            if (error == ELOOP && !link) continue;  // it became a link since lstat
            if (error == ENOENT && link)
                return out.fail(IoError::CannotWrite, "cannot write " + quoted(path) +
                                                          ": the symbolic link names a file that does not exist");
            if (error == ENOENT) continue;  // removed since lstat
            return fail_errno(out, path, error);
        }
        struct stat info;
        if (::fstat(fd.fd, &info) != 0) return fail_errno(out, path, errno);
        if (!S_ISREG(info.st_mode)) return write_straight(path, fd.fd, data, size, out);
        return replace_regular(path, info, link, data, size, out);
    }
    return out.fail(IoError::CannotWrite, "cannot write " + quoted(path) + ": the file keeps changing");
}

}  // namespace io_detail
}  // namespace imaging
