// The public calls: loading from a path or from memory, saving to a path (save_target.cpp says
// how) or to memory. Nothing throws out of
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

// Bytes read from a file, and whether the read plan cut the file short of its end.
struct FileBytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    bool cut = false;
    std::uint64_t width = 0, height = 0;  // the size the header declares, when the plan capped
};

// The most a file is read before its header has told its size (a JPEG's metadata before its
// frame header, a long PAM header), and the most of a file without a header probe read from a
// pipe or a device.
constexpr std::uint64_t kHeaderLimit = std::uint64_t(64) << 20;
std::uint64_t unprobed_stream_limit(const LoadOptions& options) {
    return io_detail::effective_budget(options) * 8 + kHeaderLimit;
}

// Reads the file at path (or the descriptor it names) into *file: the first bytes, then as much
// as the read plan of their format allows.
bool read_file(const char* path, const LoadOptions& options, FileBytes* file, Outcome& out) {
    Descriptor own;
    int fd = descriptor_of_path(path);
    if (fd < 0) {
        do {
            own.fd = ::open(path, O_RDONLY | O_CLOEXEC);
        } while (own.fd < 0 && errno == EINTR);
        if (own.fd < 0)
            return out.fail(IoError::CannotOpen, "cannot open " + quoted(path) + ": " + errno_text(errno));
        fd = own.fd;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return out.fail(IoError::CannotOpen, "cannot open " + quoted(path) + ": " + errno_text(errno));
    if (S_ISDIR(info.st_mode))
        return out.fail(IoError::CannotOpen, "cannot open " + quoted(path) + ": " + errno_text(EISDIR));
    const bool regular = S_ISREG(info.st_mode);

    std::size_t capacity = 0, used = 0;
    std::unique_ptr<std::uint8_t[]> data;
    bool at_end = false;
    // Reads until `goal` bytes are held or the file ends; each read fills the buffer, which grows
    // (doubling, or at once to `hint`: a regular file's expected size) up to `limit` bytes.
    auto read_to = [&](std::uint64_t goal, std::uint64_t limit, std::uint64_t hint) {
        if (limit < goal) limit = goal;
        if (limit > SIZE_MAX / 2) limit = SIZE_MAX / 2;
        if (goal > limit) goal = limit;
        while (used < goal && !at_end) {
            if (used == capacity) {
                std::uint64_t bigger = capacity ? std::uint64_t(capacity) * 2 : std::uint64_t(1) << 16;
                if (bigger < hint) bigger = hint;
                if (bigger > limit) bigger = limit;
                std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[static_cast<std::size_t>(bigger)]);
                if (used) std::memcpy(grown.get(), data.get(), used);
                data.swap(grown);
                capacity = static_cast<std::size_t>(bigger);
            }
            const ssize_t got = ::read(fd, data.get() + used, capacity - used);
            if (got < 0) {
                if (errno == EINTR) continue;
                return out.fail(IoError::CannotOpen, "cannot read " + quoted(path) + ": " + errno_text(errno));
            }
            if (got == 0) at_end = true;
            used += static_cast<std::size_t>(got);
        }
        return true;
    };
    // The size a regular file says it has, plus one byte that notices a file grown since fstat.
    const std::uint64_t expected = regular ? std::uint64_t(info.st_size) + 1 : 0;
    const std::uint64_t first = std::uint64_t(1) << 16;

    // The header: the first bytes, then as many more as the format's probe asks for.
    io_detail::ReadPlan plan;
    std::uint64_t want = 16;
    for (;;) {
        // Each round reads (to the end of the file at most) twice what is held, or what the probe
        // asked for when that is more, so that a long header costs few rounds of probing.
        std::uint64_t round = std::uint64_t(used) * 2;
        if (round < first) round = first;
        if (round < want) round = want;
        if (!read_to(round, round, 0)) return false;
        plan = io_detail::plan_read(data.get(), used, at_end, options, out);
        if (plan.state == io_detail::ReadPlan::Refused) return false;
        if (plan.state != io_detail::ReadPlan::NeedMore || at_end || plan.need > kHeaderLimit) break;
        want = plan.need > used ? plan.need : used + 1;
    }
    // Then what the declared image can use.
    std::uint64_t cap = used;
    if (plan.state == io_detail::ReadPlan::Capped)
        cap = plan.cap;
    else if (plan.state == io_detail::ReadPlan::Whole)
        cap = regular ? UINT64_MAX : unprobed_stream_limit(options);
    if (cap > used && !read_to(cap, cap, expected)) return false;
    file->data = std::move(data);
    file->size = used;
    file->cut = !at_end && plan.state == io_detail::ReadPlan::Capped;
    file->width = plan.width;
    file->height = plan.height;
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
            FileBytes bytes;
            if (read_file(path, options, &bytes, out)) {
                image = load_checked(bytes.data.get(), bytes.size, options, metadata, out);
                if (!image && bytes.cut && out.code == IoError::Truncated)
                    out.message += "; the file holds more than an image of " + std::to_string(bytes.width) +
                                   " x " + std::to_string(bytes.height) + " can use (read the first " +
                                   std::to_string(bytes.size) + " bytes)";
            }
            if (!image && !out.message.empty() && out.code != IoError::OutOfMemory &&
                out.message.compare(0, 11, "cannot open") != 0 && out.message.compare(0, 11, "cannot read") != 0)
                out.message = quoted(path) + ": " + out.message;
        } catch (const std::bad_alloc&) {
            set_out_of_memory(out, std::string(), "out of memory while reading or decoding the file");
        } catch (...) {
            set_out_of_memory(out, std::string(), "unexpected failure while reading or decoding the file");
        }
    }
    report(out, status);
    return image;
}

namespace {

// Runs the body of a save (body(out) is its success), turning exceptions into OutOfMemory, and
// reports the outcome.
template <typename Body>
bool run_save(IoStatus* status, Body body) {
    Outcome out;
    bool ok = false;
    try {
        ok = body(out);
    } catch (const std::bad_alloc&) {
        set_out_of_memory(out, std::string(), "out of memory while saving");
    } catch (...) {
        set_out_of_memory(out, std::string(), "unexpected failure while saving");
    }
    if (ok) out = Outcome();
    report(out, status);
    return ok;
}

}  // namespace

bool save_bytes(const void* data, std::size_t size, const char* path, IoStatus* status) {
    return run_save(status, [&](Outcome& out) {
        if (!path || !*path) return out.fail(IoError::BadArgument, path ? "no path (empty)" : "no path (null)");
        if (!data && size != 0) return out.fail(IoError::BadArgument, "no data (null pointer)");
        return io_detail::write_to_path(path, static_cast<const std::uint8_t*>(data), size, out);
    });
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
    return run_save(status, [&](Outcome& out) {
        bool ok = false;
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
                    ok = io_detail::write_to_path(path, file.data, file.size, out);
            }
        }
        return ok;
    });
}

}  // namespace imaging
