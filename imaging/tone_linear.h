// Tone tables that are a straight line: byte tables (such as every darkening table of
// adjust_brightness) equal, entry for entry, to f(v) = (floor(v x m / 256) + r) / 256 truncated,
// which 16-bit vector multiplies compute for 32 bytes at once instead of looking every byte up.
// A table is only handled this way after all 256 entries have been checked against the formula,
// so the bytes are the table's.
#ifndef IMAGING_TONE_LINEAR_H
#define IMAGING_TONE_LINEAR_H

#include <cstdint>

namespace imaging {
namespace tone_detail {

struct LinearForm {
    std::uint16_t m;  // slope x 65536
    std::uint16_t r;  // offset x 256 (rounding included)
};

// The formula's value for v; it never passes 65535 before the last shift for forms found below.
inline std::uint8_t linear_value(LinearForm form, std::uint8_t v) {
    return static_cast<std::uint8_t>((((std::uint32_t{v} * form.m) >> 8) + form.r) >> 8);
}

// True, with *form, when some form gives every entry of table (and no intermediate above 65535).
bool find_linear_form(const std::uint8_t* table, LinearForm* form);

// bytes[i] = linear_value(form, bytes[i]) for i < count, 32 at a time with AVX2; only to be
// called when detail::cpu_has_avx2().
void linear_bytes_avx2(std::uint8_t* bytes, std::int64_t count, LinearForm form);

}  // namespace tone_detail
}  // namespace imaging

#endif  // IMAGING_TONE_LINEAR_H
