// The chain's input and output: an image file or standard input in, an image file or standard
// output out, with the format from the output's extension or --format.
#ifndef CLI_FILES_H
#define CLI_FILES_H

#include <string>

#include "cli/args.h"
#include "imaging/imaging.h"
#include "imaging/io.h"

namespace cli {

// Format names and extensions are frontend::parse_format and frontend::format_extension.

// The format an output is written in: forced when not ByExtension, else the path's extension
// ("-" gives PNG). A usage error for a name without a known extension.
Failure output_format(const std::string& path, imaging::FileFormat forced,
                      imaging::FileFormat* format);

// Loads path ("-": all of standard input); a refusal with the file layer's message. The file's
// metadata goes to *metadata when not null.
Failure load_input(const std::string& path, const imaging::LoadOptions& options,
                   imaging::ImagePtr* image, imaging::ImageMetadata* metadata = nullptr);

// The save options of an output: the command's, with the metadata carried from the input unless
// strip is set.
imaging::SaveOptions output_options(const imaging::SaveOptions& options,
                                    const imaging::ImageMetadata& metadata, bool strip);

// Loads the thumbnail of path ("-": all of standard input) inside box_width x box_height
// (imaging::thumbnail: the reduced load, then the rescale); a refusal with the file layer's message.
Failure load_thumbnail(const std::string& path, std::uint32_t box_width, std::uint32_t box_height,
                       imaging::ResizeFilterKind filter, const imaging::ThumbnailOptions& options,
                       imaging::ImagePtr* image);

// Saves image to path ("-": encodes it and writes it to image_fd, the real standard output).
// The file layer writes a file only whole; a refusal carries its message.
Failure write_output(const Fl_RGB_Image* image, const std::string& path, imaging::FileFormat format,
                     const imaging::SaveOptions& options, int image_fd);

}  // namespace cli

#endif  // CLI_FILES_H
