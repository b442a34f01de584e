// Many threads loading and saving different files at once, in every format: each gets back what
// it saved.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using imaging::FileFormat;

TEST(IoThreads, ManyThreadsLoadAndSaveDifferentFilesAtOnce) {
    io_test::TempDir dir;
    const FileFormat formats[] = {FileFormat::Png, FileFormat::Jpeg, FileFormat::Bmp, FileFormat::Pnm};
    const char* extensions[] = {"png", "jpg", "bmp", "pnm"};
    constexpr int kThreads = 12;
    constexpr int kRounds = 6;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const int f = (t + round) % 4;
                const int depth = formats[f] == FileFormat::Jpeg ? 3 : 3 + (t + round) % 2;
                test_support::Image image(io_test::photo_like(40 + t, 30 + round, depth, t * 100 + round));
                if (depth == 4) test_support::pixels(image.get())[3] = 1;
                const std::string path = dir.path() + "/t" + std::to_string(t) + "_" + std::to_string(round) +
                                         "." + extensions[f];
                imaging::IoStatus status;
                if (!imaging::save_image(image.get(), path.c_str(), FileFormat::ByExtension, {}, &status)) {
                    ++failures;
                    continue;
                }
                // Saved twice: the second replaces the first.
                if (!imaging::save_image(image.get(), path.c_str())) ++failures;
                imaging::ImagePtr back(imaging::load_image(path.c_str(), &status));
                if (!back || back->w() != 40 + t || back->h() != 30 + round || back->d() != depth) {
                    ++failures;
                    continue;
                }
                if (formats[f] == FileFormat::Jpeg) {
                    if (io_test::mean_abs_difference(back.get(), image.get()) > 8.0) ++failures;
                } else if (test_support::bytes_of(back.get()) != test_support::bytes_of(image.get())) {
                    ++failures;
                }
                // And from memory.
                std::vector<std::uint8_t> bytes;
                if (!imaging::encode_image(image.get(), formats[f], &bytes)) ++failures;
                imaging::ImagePtr again(imaging::load_image_from_memory(bytes.data(), bytes.size()));
                if (!again || test_support::bytes_of(again.get()) != test_support::bytes_of(back.get())) ++failures;
                // A refusal on the way must not disturb the thread's next calls.
                const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
                if (imaging::ImagePtr(imaging::load_image_from_memory(cut.data(), cut.size()))) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(dir.entries(), std::size_t(kThreads * kRounds));
}

}  // namespace
