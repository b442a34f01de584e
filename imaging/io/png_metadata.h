// The PNG chunks that carry metadata beside the pixels (private to the PNG codec): iCCP (the
// colour profile, zlib-compressed), eXIf (Exif from its TIFF header on) and the iTXt chunk with
// keyword "XML:com.adobe.xmp" (XMP, uncompressed, as XMP readers expect).
#ifndef IMAGING_IO_PNG_METADATA_H
#define IMAGING_IO_PNG_METADATA_H

#include <spng.h>

#include <vector>

#include "imaging/io.h"

namespace imaging {
namespace io_detail {

// Fills metadata from the chunks libspng has read (call after the image is decoded, so that
// chunks after the image data count too); what the file lacks stays empty. A damaged metadata
// chunk is skipped, as libspng skips damaged ancillary chunks.
void read_png_metadata(spng_ctx* ctx, ImageMetadata& metadata);

// Hands metadata's chunks to an encoder context before the image is encoded; libspng keeps
// pointers into metadata and into text_storage (the XMP packet with the final NUL libspng's text
// writer needs) until the file is written. An Exif block that does not begin with a TIFF header
// is not written (PNG's eXIf admits nothing else). Returns libspng's error code, 0 on success.
int write_png_metadata(spng_ctx* ctx, const ImageMetadata& metadata, std::vector<char>& text_storage);

}  // namespace io_detail
}  // namespace imaging

#endif  // IMAGING_IO_PNG_METADATA_H
