// Many threads loading and saving different files at once, in every format: each gets back what
// it saved; and many threads decoding a mix of formats, GIF included.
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
using io_test::Bytes;

// Each worker saves, loads, encodes and decodes images of its own and only adds to the atomic
// failure count. The assertions run on the main thread after the joins, so a failing round never
// returns early from the test while other threads still use the folder.
TEST(IoThreads, ManyThreadsLoadAndSaveDifferentFilesAtOnce) {
    io_test::TempDir dir;
    const FileFormat formats[] = {FileFormat::Png, FileFormat::Jpeg, FileFormat::Bmp, FileFormat::Pnm,
                                  FileFormat::Webp, FileFormat::Tiff};
    const char* extensions[] = {"png", "jpg", "bmp", "pnm", "webp", "tif"};
    constexpr int kFormats = 6;
    constexpr int kThreads = 12;
    constexpr int kRounds = 6;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // The sum walks each thread through all six formats, one a round, and in any one
                // round number every format falls to two threads. Thread 7 in round 4 gets 11 % 6
                // = 5, the TIFF entry.
                const int f = (t + round) % kFormats;
                // JPEG holds no alpha, so it stays at three channels. Because kFormats is even,
                // the parity of t + round equals that of f: pnm and tif get four channels, the
                // other formats three.
                const int depth = formats[f] == FileFormat::Jpeg ? 3 : 3 + (t + round) % 2;
                // Size and seed both depend on thread and round, so pixels that leaked in from
                // another thread's call would show as a wrong size or wrong bytes.
                test_support::Image image(io_test::photo_like(40 + t, 30 + round, depth, t * 100 + round));
                // photo_like keeps alpha at 202 or more, so the first pixel is made almost
                // transparent by hand. The exact comparison below then also demands that its
                // colour survives.
                if (depth == 4) test_support::pixels(image.get())[3] = 1;
                // Thread and round together make the name unique. No two threads share a file, and
                // the final count of entries relies on that.
                const std::string path = dir.path() + "/t" + std::to_string(t) + "_" + std::to_string(round) +
                                         "." + extensions[f];
                imaging::IoStatus status;
                if (!imaging::save_image(image.get(), path.c_str(), FileFormat::ByExtension, {}, &status)) {
                    // Without a saved file the rest of the round has nothing to read, so the
                    // thread moves on to its next round.
                    ++failures;
                    continue;
                }
                // Saved twice: the second replaces the first.
                if (!imaging::save_image(image.get(), path.c_str())) ++failures;
                imaging::ImagePtr back(imaging::load_image(path.c_str(), &status));
                // Size and depth must match before the pixels are compared: mean_abs_difference
                // takes its length from the first image alone and would run past a smaller second
                // one.
                if (!back || back->w() != 40 + t || back->h() != 30 + round || back->d() != depth) {
                    ++failures;
                    continue;
                }
                if (formats[f] == FileFormat::Jpeg || formats[f] == FileFormat::Webp) {  // lossy
                    if (io_test::mean_abs_difference(back.get(), image.get()) > 8.0) ++failures;
                } else if (test_support::bytes_of(back.get()) != test_support::bytes_of(image.get())) {
                    ++failures;
                }
                // And from memory.
                std::vector<std::uint8_t> bytes;
                if (!imaging::encode_image(image.get(), formats[f], &bytes)) ++failures;
                imaging::ImagePtr again(imaging::load_image_from_memory(bytes.data(), bytes.size()));
                // Compared byte for byte even for the lossy formats, because both sides come from
                // encoding the same image with default options.
                if (!again || test_support::bytes_of(again.get()) != test_support::bytes_of(back.get())) ++failures;
                // A refusal on the way must not disturb the thread's next calls.
                const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
                // The temporary ImagePtr owns an image that is returned against expectation, so it
                // is released as well as counted.
                if (imaging::ImagePtr(imaging::load_image_from_memory(cut.data(), cut.size()))) ++failures;
            }
        });
    }
    // The workers hold references to dir, failures and the arrays, so they must end before the
    // count is read and the folder removed.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // 12 threads by 6 rounds leave 72 files. The second save of a path must not add an entry, nor
    // may a helper file stay behind.
    EXPECT_EQ(dir.entries(), std::size_t(kThreads * kRounds));
}

// Many threads decoding a mix of files at once (GIF, TIFF from strips and tiles, WebP lossy,
// lossless and animated...): each decode gives the bytes a single thread gave.
TEST(IoThreads, ManyThreadsDecodeMixedFormatsAtOnce) {
    std::vector<Bytes> files;
    test_support::Image rgba(io_test::photo_like(70, 41, 4, 9));
    test_support::Image rgb(io_test::photo_like(53, 37, 3, 10));
    for (const Fl_RGB_Image* image : {rgba.get(), rgb.get()}) {
        for (FileFormat format : {FileFormat::Png, FileFormat::Webp, FileFormat::Tiff, FileFormat::Bmp}) {
            std::vector<std::uint8_t> bytes;
            ASSERT_TRUE(imaging::encode_image(image, format, &bytes));
            files.push_back(bytes);
        }
        // A fifth file per source image, so the two images give ten files and the GIFs below bring
        // the list to twelve.
        imaging::SaveOptions lossless;
        lossless.webp_lossless = true;
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(imaging::encode_image(image, FileFormat::Webp, &bytes, lossless));
        files.push_back(bytes);
    }
    Bytes indices(40 * 30);
    // The indices run 0, 5, 3, 1, 6, 4, 2 and repeat, which stays inside the eight colours and
    // meets the transparent index 4 regularly.
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = std::uint8_t(i * 5 % 7);
    std::vector<GifColorType> colours;
    for (int i = 0; i < 8; ++i) colours.push_back({std::uint8_t(i * 30), std::uint8_t(255 - i * 20), std::uint8_t(i * i)});
    // The 40 x 30 image at (3, 2) leaves a border on each side of the 48 x 33 screen, so this
    // decode also has to fill pixels the image does not cover.
    files.push_back(io_test::giflib_file(48, 33, 3, 2, 40, 30, indices, 4, true, 1, colours));
    files.push_back(io_test::giflib_file(40, 30, 0, 0, 40, 30, indices, -1, false, 0, colours));
    std::vector<Bytes> expected;
    // The reference bytes are made before a worker starts. From then on files and expected are
    // only read, which is why they need no lock.
    for (const Bytes& file : files) {
        imaging::ImagePtr image(imaging::load_image_from_memory(file.data(), file.size()));
        ASSERT_TRUE(image);
        expected.push_back(test_support::bytes_of(image.get()));
    }
    constexpr int kThreads = 12;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // 7 shares no factor with the twelve files, so the twelve threads begin at twelve
                // different ones; thread 5 begins at 35 % 12 = 11. Twenty rounds take each thread
                // through the whole list at least once.
                const std::size_t f = std::size_t(t * 7 + round) % files.size();
                imaging::ImagePtr image(imaging::load_image_from_memory(files[f].data(), files[f].size()));
                if (!image || test_support::bytes_of(image.get()) != expected[f]) ++failures;
                // A damaged copy on the way.
                Bytes cut(files[f].begin(), files[f].begin() + files[f].size() * 2 / 3);
                if (imaging::ImagePtr(imaging::load_image_from_memory(cut.data(), cut.size()))) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
