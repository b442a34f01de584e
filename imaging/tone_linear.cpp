// Finding the straight-line form of a tone table (see tone_linear.h).
//
// For a slope m the entries bound the offset from both sides: t[v] x 256 <= floor(v x m / 256)
// + r <= t[v] x 256 + 255. The first and last entries limit m to about 514 candidates; each is
// tried from the last entry down, and most fail within a few entries. Only non-decreasing tables
// can match, which is checked first.
#include "imaging/tone_linear.h"

#include <algorithm>

namespace imaging {
namespace tone_detail {

bool find_linear_form(const std::uint8_t* table, LinearForm* form) {
    for (int v = 1; v < 256; ++v)
        if (table[v] < table[v - 1]) return false;
    const std::int64_t rise = std::int64_t{table[255]} - table[0];
    // floor(255 m / 256) lies within rise x 256 -+ 255, so m within these bounds.
    const std::int64_t m_low = std::max<std::int64_t>(0, ((rise * 256 - 255) * 256) / 255 - 2);
    const std::int64_t m_high = std::min<std::int64_t>(65535, ((rise * 256 + 255) * 256) / 255 + 2);
    for (std::int64_t m = m_low; m <= m_high; ++m) {
        std::int64_t low = 0, high = 65535 - ((255 * m) >> 8);
        for (int v = 255; v >= 0 && low <= high; --v) {
            const std::int64_t q = (v * m) >> 8;
            low = std::max<std::int64_t>(low, std::int64_t{table[v]} * 256 - q);
            high = std::min<std::int64_t>(high, std::int64_t{table[v]} * 256 + 255 - q);
        }
        if (low <= high) {
            form->m = static_cast<std::uint16_t>(m);
            form->r = static_cast<std::uint16_t>(low);
            return true;
        }
    }
    return false;
}

}  // namespace tone_detail
}  // namespace imaging
