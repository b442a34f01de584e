// What the caller's own environment does to the parallel operations: called from several of the
// caller's threads at once (sharing the pool) or from inside a piece on the pool's threads (run
// inline), a resize, a blur and a tone pass give the bytes of a one-thread call; with another
// rounding mode on the calling thread, every thread that runs a piece computes in that mode, so
// the results still do not depend on the thread count, draw_lines_aa still equals draw_line_aa
// called line by line, and the caller's mode is left as it was.
#include <gtest/gtest.h>

#include <cfenv>
#include <functional>
#include <thread>
#include <vector>

#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using test_support::Bytes;
using test_support::bytes_of;
using test_support::Image;

// The operations compared, each a new image from a 200 x 150 RGB source.
struct Operation {
    const char* name;
    std::function<Fl_RGB_Image*(const Fl_RGB_Image*)> run;
};

const std::vector<Operation>& operations() {
    static const std::vector<Operation> table = {
        {"rescale", [](const Fl_RGB_Image* i) { return imaging::rescale(i, 310, 97, 2u); }},
        {"blurred_copy", [](const Fl_RGB_Image* i) { return imaging::blurred_copy(i, 3); }},
        {"adjust_gamma", [](const Fl_RGB_Image* i) { return imaging::adjust_gamma(i, 1.7); }},
        {"sharpen", [](const Fl_RGB_Image* i) { return imaging::sharpen_by_difference(i, 50, 3); }},
    };
    return table;
}

Bytes result_of(const Operation& op, const Fl_RGB_Image* source) {
    Image result(op.run(source));
    return bytes_of(result.get());
}

TEST(CallerEnvironment, ConcurrentCallersAndCallsFromInsideAPieceEqualOneThread) {
    Image source(test_support::random_image(200, 150, 3, 11));
    for (const Operation& op : operations()) {
        Bytes one;
        {
            const test_support::ThreadCount threads(1);
            one = result_of(op, source.get());
        }
        const test_support::ThreadCount threads(4);
        std::vector<Bytes> concurrent(5);
        std::vector<std::thread> callers;
        for (int t = 0; t < 5; ++t)
            callers.emplace_back([&, t] {
                for (int round = 0; round < 4; ++round) concurrent[t] = result_of(op, source.get());
            });
        for (std::thread& caller : callers) caller.join();
        for (int t = 0; t < 5; ++t)
            EXPECT_EQ(concurrent[t], one) << op.name << ", caller thread " << t;

        std::vector<Bytes> nested(4);
        std::vector<int> teams(4, 0);
        test_support::on_pool_threads(4, [&](int t) {
            teams[t] = imaging::detail::team_size();
            nested[t] = result_of(op, source.get());
        });
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(nested[t], one) << op.name << ", piece " << t;
            EXPECT_EQ(teams[t], 1) << op.name << ", piece " << t;
        }
    }
}

// Lines that stay near the image, long enough in all for the bands.
std::vector<imaging::AaLine> lines_near(int w, int h) {
    std::vector<imaging::AaLine> lines;
    for (int i = 0; i < 300; ++i)
        lines.push_back({(i * 71) % (w + 40) - 20, (i * 13) % (h + 40) - 20, (i * 37 + 11) % w,
                         h - 1 - (i * 17) % h, 0xFF000000u | (0x010101u * (i % 200)) | 0x9Au});
    return lines;
}

TEST(CallerEnvironment, EveryThreadComputesInTheCallersRoundingMode) {
    Image source(test_support::random_image(200, 150, 3, 12));
    const std::vector<imaging::AaLine> lines = lines_near(200, 150);
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        Image plain(test_support::random_image(200, 150, 3, 13));
        for (const imaging::AaLine& l : lines)
            imaging::draw_line_aa(plain.get(), l.x1, l.y1, l.x2, l.y2, l.color);
        std::vector<Bytes> one;
        {
            const test_support::ThreadCount threads(1);
            for (const Operation& op : operations()) one.push_back(result_of(op, source.get()));
        }
        const test_support::ThreadCount threads(4);
        Image banded(test_support::random_image(200, 150, 3, 13));
        imaging::draw_lines_aa(banded.get(), lines.data(), lines.size());
        std::vector<Bytes> four;
        for (const Operation& op : operations()) four.push_back(result_of(op, source.get()));
        // Every thread running a piece computes in the caller's mode.
        std::vector<int> piece_modes(4, -1);
        test_support::on_pool_threads(4, [&](int t) { piece_modes[t] = std::fegetround(); });
        const int after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        std::vector<int> default_modes(4, -1);
        test_support::on_pool_threads(4, [&](int t) { default_modes[t] = std::fegetround(); });

        EXPECT_EQ(bytes_of(banded.get()), bytes_of(plain.get())) << "draw_lines_aa, mode " << mode;
        for (std::size_t i = 0; i < one.size(); ++i)
            EXPECT_EQ(four[i], one[i]) << operations()[i].name << ", mode " << mode;
        EXPECT_EQ(after, mode);
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(piece_modes[t], mode) << "piece " << t;
            EXPECT_EQ(default_modes[t], FE_TONEAREST) << "piece " << t;
        }
    }
}

}  // namespace
