// Private to the file layer: the fast path of PNG decoding (png_fast.cpp), taken for 8-bit,
// non-interlaced grey, grey + alpha, RGB and RGBA files without tRNS whose chunks are all sound.
#ifndef IMAGING_IO_PNG_FAST_H
#define IMAGING_IO_PNG_FAST_H

#include <cstddef>
#include <cstdint>

namespace imaging {
namespace io_detail {

// What the header says (IHDR, as libspng read it) and what the result holds.
struct PngLayout {
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0, interlace = 0;
    bool has_trns = false;
    unsigned depth = 0;  // bytes per pixel of the result: 3 or 4
    std::uint64_t capacity = 0;  // bytes px holds (at least width x height x depth)
};

// Decodes the file into px (capacity bytes, the image's width x height x depth first) when it
// qualifies. With room for the filtered rows (one byte per row more than the image), RGB and RGBA
// are inflated into px itself and unfiltered forward in place. It qualifies with the layout above,
// every chunk from the signature to IEND whole with a matching CRC, the IDAT chunks one run with
// only IEND after them, and the image data one zlib stream (declaring the full 32 KiB window) that
// inflates (libdeflate) to exactly
// the filtered rows with valid filter types. The bytes are those libspng gives for the file.
// False (px then holds no defined bytes) when the file does not qualify, leaving the file to
// libspng, which also names what is wrong with it. Throws nothing.
bool decode_png_fast(const std::uint8_t* data, std::size_t size, const PngLayout& layout,
                     std::uint8_t* px);

// Whether decode_png tries the fast path on this thread (true unless a FastPngOff is alive on
// it): the tests and the fuzz target compare both paths.
bool png_fast_path_on();
class FastPngOff {
public:
    FastPngOff();
    ~FastPngOff();
    FastPngOff(const FastPngOff&) = delete;
    FastPngOff& operator=(const FastPngOff&) = delete;

private:
    bool saved_;
};

// The row unfiltering of the fast path (exposed for the tests): row (filter type byte first, then
// `bytes` filtered bytes) into out, with prior the previous unfiltered row (bytes of 0 for the
// first row) and bpp bytes per pixel (1 to 4). False for a filter type above 4. The plain loops and the
// vector ones give the same bytes. out may also lie at or before row in the same array (never
// after row + 1): each byte is read before the byte written over it.
bool unfilter_row_plain(const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out,
                        std::size_t bytes, unsigned bpp);
bool unfilter_row_vector(const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out,
                         std::size_t bytes, unsigned bpp);

}  // namespace io_detail
}  // namespace imaging

#endif  // IMAGING_IO_PNG_FAST_H
