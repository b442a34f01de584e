// Many single-precision additions c = c + g at once, with exactly the result of the loop.
//
// A line's minor position is accumulated one addition per step, and the steps before the image
// (a shallow line starting two billion columns to the left) still have to be added up: the walk
// must reach the float the loop reaches. Two facts make that cheap:
//  - once c + g == c, every later addition gives c again (the walk has stalled);
//  - while c stays inside one binade [2^e, 2^(e+1)) (or its negative), every float there is an
//    integer multiple m of u = 2^(e-23), and c + g rounds to the nearest multiple of u (ties to
//    the even m). With G = g / u, each addition adds the same D = round(G) to m; only for a tie
//    (G = n + 1/2) does D depend on m's parity, and then m is even after one addition and stays
//    so. Steps wholly inside the binade can therefore be taken t at a time as m + t * D.
//    Under a directed rounding mode (the caller's choice) the sum rounds to floor or ceil of
//    m + G instead, so D is floor(G) or ceil(G), again the same at every step.
// The few steps near a binade's edges, and those while |c| < 4 |g| (c crosses zero or moves
// about as much as it is), go one by one. A walk crosses each binade at most once (c moves
// monotonically), so the cost is bounded by the number of binades times a few additions.
#include <cfenv>
#include <cmath>
#include <cstdint>

#include "imaging/aa_lines_detail.h"

namespace imaging {
namespace detail {

namespace {

constexpr std::int64_t kBinadeLow = std::int64_t{1} << 23;    // smallest m of a binade
constexpr std::int64_t kBinadeHigh = std::int64_t{1} << 24;  // first m beyond it
// Jumps are only tried for more additions than this: short walks are cheaper one by one.
constexpr std::int64_t kWorthJumping = 8;

}  // namespace

float advance_exactly(float c, float g, std::int64_t additions, std::int64_t* work) {
    std::int64_t cost = 0;
    const int mode = std::fegetround();
    while (additions > 0) {
        const float next = c + g;
        ++cost;
        if (next == c) break;  // stalled: the remaining additions change nothing
        c = next;
        if (std::isnan(c)) break;  // NaN stays NaN
        --additions;
        const float size = std::fabs(c);
        // Normal numbers only (the binade rule above), and |g| small beside |c|, so that a step
        // moves c by far less than its binade.
        if (additions <= kWorthJumping || !(size >= 0x1p-100f) || !(size <= 0x1p126f) ||
            !(size >= 4.0f * std::fabs(g)))
            continue;
        int exponent = 0;
        std::frexp(size, &exponent);  // size = f * 2^exponent, 0.5 <= f < 1: u = 2^(exponent - 24)
        const std::int64_t m = static_cast<std::int64_t>(std::ldexp(static_cast<double>(size), 24 - exponent));
        // Work on |c|: the addition of a negative c and g is the mirror image of |c| and -g.
        const double step = std::ldexp(static_cast<double>(c < 0.0f ? -g : g), 24 - exponent);  // G, exact
        const double whole = std::floor(step);
        const double fraction = step - whole;
        const auto n = static_cast<std::int64_t>(whole);  // |G| <= 2^22
        std::int64_t d = n;
        if (mode != FE_TONEAREST) {
            // The magnitude rounds up for upward on a positive c and downward on a negative one,
            // down otherwise (toward zero included).
            const bool up = (mode == FE_UPWARD && c > 0.0f) || (mode == FE_DOWNWARD && c < 0.0f);
            if (up && fraction > 0.0) d = n + 1;
        } else if (fraction > 0.5) {
            d = n + 1;
        } else if (fraction == 0.5) {
            if (m % 2 != 0) continue;  // one more addition makes m even
            d = n % 2 == 0 ? n : n + 1;  // m + n + 1/2 rounds to the even neighbour
        }
        if (d == 0) continue;  // the next addition stalls
        // Every step taken at once starts from m in low .. high, so m + G stays inside the binade
        // and the rounding is the one described above.
        const std::int64_t margin = (n < 0 ? -n : n) + 3;
        const std::int64_t low = kBinadeLow + margin;
        const std::int64_t high = kBinadeHigh - margin;
        if (m < low || m > high) continue;
        std::int64_t t = d > 0 ? (high - m) / d + 1 : (m - low) / -d + 1;
        if (t > additions) t = additions;
        const std::int64_t reached = m + t * d;  // within kBinadeLow + 1 .. kBinadeHigh - 1
        const float magnitude = std::ldexp(static_cast<float>(reached), exponent - 24);
        c = c < 0.0f ? -magnitude : magnitude;
        additions -= t;
        ++cost;
    }
    if (work) *work += cost;
    return c;
}

}  // namespace detail
}  // namespace imaging
