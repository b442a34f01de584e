// Input and output files (see files.h).
#include "cli/files.h"

#include "frontend/vocabulary.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace cli {
namespace {

std::string status_text(const imaging::IoStatus& status) {
    return status.message.empty() ? imaging::io_error_name(status.code) : status.message;
}

// "path: message", unless the file layer's message already names the path.
std::string about(const std::string& path, const imaging::IoStatus& status) {
    const std::string text = status_text(status);
    if (text.find(path) != std::string::npos) return text;
    return path + ": " + text;
}

}  // namespace

Failure output_format(const std::string& path, imaging::FileFormat forced,
                      imaging::FileFormat* format) {
    if (forced != imaging::FileFormat::ByExtension) {
        *format = forced;
        return Failure();
    }
    if (path == "-") {
        *format = imaging::FileFormat::Png;
        return Failure();
    }
    *format = imaging::format_from_extension(path.c_str());
    if (*format == imaging::FileFormat::Unknown) {
        std::string m = "output '" + path + "': no known extension (" +
                        frontend::format_extension_list() + "; or give --format)";
        if (path.find('.') == std::string::npos) m += "; is the output file missing?";
        return usage_error(m);
    }
    return Failure();
}

namespace {

// Decodes path with from_path(path), which fills status; "-" is standard input, read by the file
// layer from descriptor 0 (it reads the header first and no more than the image it declares can
// use).
template <typename FromPath>
Failure load_with(const std::string& path, imaging::IoStatus& status, imaging::ImagePtr* image,
                  FromPath from_path) {
    if (path == "-") {
        if (isatty(0)) return refusal("standard input is a terminal, not an image");
        const std::string stdin_path = "/dev/stdin";
        image->reset(from_path(stdin_path.c_str()));
        if (*image) return Failure();
        std::string text = status_text(status);
        const std::string prefix = "'" + stdin_path + "': ";
        if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
        if (text.rfind("empty data", 0) == 0) text = "no data";
        return refusal("standard input: " + text);
    }
    image->reset(from_path(path.c_str()));
    if (!*image) return refusal(about(path, status));
    return Failure();
}

}  // namespace

Failure load_input(const std::string& path, const imaging::LoadOptions& options,
                   imaging::ImagePtr* image, imaging::ImageMetadata* metadata) {
    imaging::IoStatus status;
    return load_with(path, status, image, [&](const char* p) {
        return imaging::load_image(p, &status, options, metadata);
    });
}

Failure load_thumbnail(const std::string& path, std::uint32_t box_width, std::uint32_t box_height,
                       imaging::ResizeFilterKind filter, const imaging::ThumbnailOptions& options,
                       imaging::ImagePtr* image) {
    imaging::IoStatus status;
    return load_with(path, status, image, [&](const char* p) {
        return imaging::thumbnail(p, box_width, box_height, filter, options, &status);
    });
}

imaging::SaveOptions output_options(const imaging::SaveOptions& options,
                                    const imaging::ImageMetadata& metadata, bool strip) {
    imaging::SaveOptions chosen = options;
    chosen.metadata = strip || metadata.empty() ? nullptr : &metadata;
    return chosen;
}

Failure write_output(const Fl_RGB_Image* image, const std::string& path, imaging::FileFormat format,
                     const imaging::SaveOptions& options, int image_fd) {
    imaging::IoStatus status;
    const std::string name = path == "-" ? std::string("standard output") : path;
    auto refused = [&] {
        std::string m = about(name, status);
        if (format == imaging::FileFormat::Jpeg && image->d() == 4)
            m += " (the image has alpha: 'flatten' blends it onto a background)";
        return refusal(m);
    };
    // /dev/stdout (or /dev/fd/1) is the real standard output, not descriptor 1, which points
    // elsewhere while the command runs.
    const bool to_stdout = path == "-" || (image_fd >= 0 && imaging::descriptor_of_path(path.c_str()) == 1);
    if (!to_stdout) {
        if (!imaging::save_image(image, path.c_str(), format, options, &status)) return refused();
        return Failure();
    }
    if (isatty(image_fd))
        return refusal(
            "standard output is a terminal: redirect it to a file or a pipe, or name "
            "an output file");
    std::vector<std::uint8_t> bytes;
    if (!imaging::encode_image(image, format, &bytes, options, &status)) return refused();
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(image_fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return refusal(std::string("standard output: ") + std::strerror(errno));
        }
        written += std::size_t(n);
    }
    return Failure();
}

}  // namespace cli
