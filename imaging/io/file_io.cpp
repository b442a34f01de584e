// The public calls: loading from a path or from memory, saving to a path (a temporary file beside
// the target, renamed over it once everything is written) or to memory. Nothing throws out of
// them: std::bad_alloc (and a null from the pixel cache) becomes IoError::OutOfMemory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "imaging/io/io_detail.h"

namespace imaging {

namespace {

using io_detail::Outcome;

std::string quoted(const char* path) { return std::string("'") + path + "'"; }

std::string errno_text(int error) { return std::strerror(error); }

// Copies an outcome into the caller's status; when even the message cannot be copied (memory
// ran out), the code alone.
void report(const Outcome& out, IoStatus* status) noexcept {
    if (!status) return;
    status->code = out.code;
    try {
        status->message = out.message;
    } catch (...) {
        status->message.clear();
    }
}

// A refusal whose message is a constant text (kept empty if even that cannot be allocated).
void set_failure(Outcome& out, IoError code, const char* text) noexcept {
    out.code = code;
    try {
        out.message = text;
    } catch (...) {
        out.message.clear();
    }
}

// The outcome of a call that ran out of memory (or failed unexpectedly), with the message when it
// can be made.
void set_out_of_memory(Outcome& out, const std::string& prefix, const char* what) noexcept {
    out.code = IoError::OutOfMemory;
    try {
        out.message = prefix + what;
    } catch (...) {
        out.message.clear();
    }
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads the whole file at path into *buffer / *size. Regular files are read in one piece of their
// size; other readable files (pipes, devices) until their end.
bool read_file(const char* path, std::unique_ptr<std::uint8_t[]>* buffer, std::size_t* size,
               Outcome& out) {
    Descriptor file;
    do {
        file.fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0)
        return out.fail(IoError::CannotOpen, "cannot open " + quoted(path) + ": " + errno_text(errno));
    struct stat info;
    if (::fstat(file.fd, &info) != 0)
        return out.fail(IoError::CannotOpen, "cannot open " + quoted(path) + ": " + errno_text(errno));
    if (S_ISDIR(info.st_mode))
        return out.fail(IoError::CannotOpen, "cannot open " + quoted(path) + ": " + errno_text(EISDIR));

    std::size_t capacity = 0;
    std::size_t used = 0;
    std::unique_ptr<std::uint8_t[]> data;
    if (S_ISREG(info.st_mode)) {
        if (static_cast<std::uint64_t>(info.st_size) > SIZE_MAX / 2)
            return out.fail(IoError::OutOfMemory, "cannot read " + quoted(path) + ": the file is too large");
        capacity = static_cast<std::size_t>(info.st_size);
    } else {
        capacity = 1 << 16;
    }
    // One byte more than the size, so that a file grown since fstat is noticed and read on.
    data.reset(new std::uint8_t[capacity + 1]);
    capacity += 1;
    for (;;) {
        if (used == capacity) {
            const std::size_t bigger = capacity * 2;
            std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[bigger]);
            std::memcpy(grown.get(), data.get(), used);
            data.swap(grown);
            capacity = bigger;
        }
        const ssize_t got = ::read(file.fd, data.get() + used, capacity - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return out.fail(IoError::CannotOpen, "cannot read " + quoted(path) + ": " + errno_text(errno));
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    *buffer = std::move(data);
    *size = used;
    return true;
}

// Writes all of data to fd.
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

std::atomic<unsigned> temp_counter{0};

// Writes file to path through a temporary file in the same folder, renamed over path at the end.
// The target's folder is that of the path itself, or of a symbolic link's final target, so that
// saving through a link replaces the file it names and leaves the link.
bool write_beside_and_rename(const char* path, const io_detail::EncodedFile& file, Outcome& out) {
    std::string target = path;
    struct stat link_info;
    if (::lstat(path, &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
        char* resolved = ::realpath(path, nullptr);
        if (resolved) {
            target = resolved;
            std::free(resolved);
        }
    }
    struct stat target_info;
    if (::stat(target.c_str(), &target_info) == 0 && S_ISDIR(target_info.st_mode))
        return out.fail(IoError::CannotWrite, "cannot write " + quoted(path) + ": " + errno_text(EISDIR));

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        return out.fail(IoError::CannotWrite, "cannot write " + quoted(path) + ": " + errno_text(EISDIR));

    // A name of our own beside the target: .<name>.<pid>-<counter>.tmp, made with O_EXCL. The
    // new file's mode is 0666 less the umask, as any newly created file's.
    std::string temp;
    Descriptor fd;
    for (int attempt = 0; attempt < 100 && fd.fd < 0; ++attempt) {
        std::string short_name = name.size() > 200 ? name.substr(0, 200) : name;
        temp = folder + "." + short_name + "." + std::to_string(::getpid()) + "-" +
               std::to_string(temp_counter.fetch_add(1)) + ".tmp";
        fd.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd.fd < 0 && errno != EEXIST && errno != EINTR)
            return out.fail(IoError::CannotWrite, "cannot write " + quoted(path) + ": " + errno_text(errno));
    }
    if (fd.fd < 0)
        return out.fail(IoError::CannotWrite, "cannot write " + quoted(path) + ": no free temporary name");

    int error = 0;
    bool written = write_all(fd.fd, file.data, file.size, &error);
    // An existing target keeps its permission bits.
    if (written && ::stat(target.c_str(), &target_info) == 0 && S_ISREG(target_info.st_mode))
        (void)::fchmod(fd.fd, target_info.st_mode & 07777);
    if (::close(fd.fd) != 0 && written) {
        written = false;
        error = errno;
    }
    fd.fd = -1;
    if (!written) {
        ::unlink(temp.c_str());
        return out.fail(IoError::CannotWrite, "cannot write " + quoted(path) + ": " + errno_text(error));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(temp.c_str());
        return out.fail(IoError::CannotWrite, "cannot write " + quoted(path) + ": " + errno_text(error));
    }
    return true;
}

Fl_RGB_Image* load_checked(const void* data, std::size_t size, const LoadOptions& options,
                           ImageMetadata* metadata, Outcome& out) {
    Fl_RGB_Image* image = nullptr;
    try {
        image = io_detail::decode_any(static_cast<const std::uint8_t*>(data), size, options, metadata, out);
    } catch (const std::bad_alloc&) {
        image = nullptr;
        set_out_of_memory(out, std::string(), "out of memory while decoding");
    } catch (...) {
        image = nullptr;
        set_out_of_memory(out, std::string(), "unexpected failure while decoding");
    }
    if (!image && out.ok()) set_out_of_memory(out, std::string(), "out of memory while decoding");
    if (image && !out.ok()) discard_image(&image);
    return image;
}

}  // namespace

Fl_RGB_Image* load_image_from_memory(const void* data, std::size_t size, IoStatus* status,
                                     const LoadOptions& options, ImageMetadata* metadata) {
    Outcome out;
    if (metadata) *metadata = ImageMetadata();
    if (!data && size != 0) {
        set_failure(out, IoError::BadArgument, "no data (null pointer)");
        report(out, status);
        return nullptr;
    }
    static const std::uint8_t nothing = 0;
    Fl_RGB_Image* image = load_checked(data ? data : &nothing, size, options, metadata, out);
    report(out, status);
    return image;
}

Fl_RGB_Image* load_image(const char* path, IoStatus* status, const LoadOptions& options,
                         ImageMetadata* metadata) {
    Outcome out;
    if (metadata) *metadata = ImageMetadata();
    Fl_RGB_Image* image = nullptr;
    if (!path || !*path) {
        set_failure(out, IoError::BadArgument, path ? "no path (empty)" : "no path (null)");
    } else {
        try {
            std::unique_ptr<std::uint8_t[]> bytes;
            std::size_t size = 0;
            if (read_file(path, &bytes, &size, out)) {
                image = load_checked(bytes.get(), size, options, metadata, out);
                if (!image && !out.message.empty() && out.code != IoError::OutOfMemory)
                    out.message = quoted(path) + ": " + out.message;
            }
        } catch (const std::bad_alloc&) {
            set_out_of_memory(out, std::string(), "out of memory while reading or decoding the file");
        } catch (...) {
            set_out_of_memory(out, std::string(), "unexpected failure while reading or decoding the file");
        }
    }
    report(out, status);
    return image;
}

bool encode_image(const Fl_RGB_Image* image, FileFormat format, std::vector<std::uint8_t>* out_bytes,
                  const SaveOptions& options, IoStatus* status) {
    Outcome out;
    bool ok = false;
    try {
        if (out_bytes) out_bytes->clear();
        if (!out_bytes) {
            out.fail(IoError::BadArgument, "no output vector (null)");
        } else {
            io_detail::EncodedFile file;
            if (io_detail::encode_any(image, format, options, file, out)) {
                out_bytes->assign(file.data, file.data + file.size);
                ok = true;
            }
        }
    } catch (const std::bad_alloc&) {
        set_out_of_memory(out, std::string(), "out of memory while encoding");
    } catch (...) {
        set_out_of_memory(out, std::string(), "unexpected failure while encoding");
    }
    if (!ok && out_bytes) {
        out_bytes->clear();
        out_bytes->shrink_to_fit();
    }
    if (ok) out = Outcome();
    report(out, status);
    return ok;
}

bool save_image(const Fl_RGB_Image* image, const char* path, FileFormat format,
                const SaveOptions& options, IoStatus* status) {
    Outcome out;
    bool ok = false;
    try {
        if (!path || !*path) {
            out.fail(IoError::BadArgument, path ? "no path (empty)" : "no path (null)");
        } else {
            FileFormat chosen = format;
            if (format == FileFormat::ByExtension) {
                chosen = format_from_extension(path);
                if (chosen == FileFormat::Unknown)
                    out.fail(IoError::UnknownFormat,
                             "cannot tell the format from the extension of " + quoted(path) +
                                 " (.png, .jpg, .jpeg, .bmp, .pnm, .ppm, .pgm, .pam, .webp, .tif, .tiff)");
            } else if (format == FileFormat::Unknown) {
                out.fail(IoError::BadArgument, "no file format to save " + quoted(path) + " in (unknown)");
            }
            if (out.ok()) {
                io_detail::EncodedFile file;
                if (io_detail::encode_any(image, chosen, options, file, out))
                    ok = write_beside_and_rename(path, file, out);
            }
        }
    } catch (const std::bad_alloc&) {
        set_out_of_memory(out, std::string(), "out of memory while saving");
    } catch (...) {
        set_out_of_memory(out, std::string(), "unexpected failure while saving");
    }
    if (ok) out = Outcome();
    report(out, status);
    return ok;
}

}  // namespace imaging
