// Batches: every good file is written (the same bytes as the chain on it alone), a damaged file
// among them is reported with its reason and the batch exits 1; one file at a time or several.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/test_support.h"

namespace {

using cli_test::TempDir;
using imaging::ImagePtr;

// Runs the program's batch command on several files and compares each output with the same steps
// made by direct library calls. SetUp saves four random images and a cut-off PNG in a temporary
// folder; images_ keeps the originals in memory, so the expected pictures are worked out without
// the program. The tests also check the exit status, the text on standard error, and which files
// must not exist afterwards.
class Batch : public testing::Test {
protected:
    void SetUp() override {
        // Sizes run from 30 x 20 to 33 x 23, all different, so an output written under another
        // input's name cannot pass the comparison.
        for (int i = 0; i < 4; ++i) {
            images_.emplace_back(test_support::random_image(30 + i, 20 + i, 3, 40u + i));
            cli_test::save(images_.back().get(), dir_ / ("in" + std::to_string(i) + ".png"));
        }
        const std::string png = cli_test::read_file(dir_ / "in1.png");
        // Cutting 30 bytes takes the 12-byte IEND chunk and part of what precedes it, while the
        // signature and header stay. The file still looks like a PNG and fails while it is read.
        cli_test::write_file(dir_ / "damaged.png", png.substr(0, png.size() - 30));
    }
    // The damaged file stands in the middle, so in2 and in3 show that the batch goes on after a
    // failure.
    std::vector<std::string> inputs() const {
        return {dir_ / "in0.png", dir_ / "in1.png", dir_ / "damaged.png", dir_ / "in2.png",
                dir_ / "in3.png"};
    }
    // GoogleTest builds a new fixture object for each test, so each test starts with its own
    // folder.
    TempDir dir_;
    std::vector<ImagePtr> images_;
};

TEST_F(Batch, ADamagedFileIsReportedAndTheOthersAreWritten) {
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        // Each job count writes to its own folder; otherwise files left by the first run could
        // satisfy the checks of the second.
        const std::string out = dir_ / (std::string("out") + jobs);
        std::vector<std::string> args = {"batch", "--jobs", jobs, out};
        for (const std::string& in : inputs()) args.push_back(in);
        for (const char* w : {"--", "rotate-cw", "rescale", "50%", "bilinear"}) args.push_back(w);
        const test_support::CommandResult r = cli_test::imaging_run(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("damaged.png"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("PNG"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("4 of 5 files written, 1 failed"), std::string::npos) << r.err;
        EXPECT_FALSE(cli_test::file_exists(out + "/damaged.png"));
        for (int i = 0; i < 4; ++i) {
            // The turn comes first and the halves round up: in1 is 31 x 21, turns to 21 x 31, and
            // 10.5 and 15.5 become 11 x 16.
            ImagePtr turned(imaging::rotate_90_clockwise(images_[i].get()));
            const std::uint32_t w = std::uint32_t(turned->w() / 2.0 + 0.5);
            const std::uint32_t h = std::uint32_t(turned->h() / 2.0 + 0.5);
            ImagePtr expected(
                imaging::rescale(turned.get(), w, h, imaging::ResizeFilterKind::Bilinear));
            EXPECT_TRUE(cli_test::same_image(
                expected.get(), cli_test::load(out + "/in" + std::to_string(i) + ".png").get()))
                << i;
        }
    }
}

// A batch of thumbnails loads each file reduced (imaging::thumbnail's bytes), by default several
// files at once, and goes on past a damaged file.
TEST_F(Batch, ThumbnailsOfJpegFilesWithADamagedOne) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 3; ++i) {
        ImagePtr photo(test_support::random_image(320 + 8 * i, 240, 3, 70u + i));
        inputs.push_back(dir_ / ("photo" + std::to_string(i) + ".jpg"));
        cli_test::save(photo.get(), inputs.back());
    }
    const std::string jpeg = cli_test::read_file(inputs[1]);
    cli_test::write_file(dir_ / "broken.jpg", jpeg.substr(0, jpeg.size() / 2));
    // Placed second, so two good files still follow the damaged one.
    inputs.insert(inputs.begin() + 1, dir_ / "broken.jpg");
    // An empty list leaves out --jobs and so tests the default; the second run handles one file at
    // a time.
    for (const std::vector<std::string>& jobs :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "1"}}) {
        SCOPED_TRACE(jobs.empty() ? "default jobs" : "--jobs 1");
        const std::string out = dir_ / (jobs.empty() ? "thumbs" : "thumbs1");
        std::vector<std::string> args = jobs;
        args.push_back("batch");
        args.push_back(out);
        args.insert(args.end(), inputs.begin(), inputs.end());
        // PNG output is lossless, so the written thumbnails can be compared byte for byte even
        // though the inputs are JPEG.
        for (const char* w : {"--", "thumbnail", "40x40", "lanczos3", "crop", "--format", "png"})
            args.push_back(w);
        const test_support::CommandResult r = cli_test::imaging_run(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("broken.jpg"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("JPEG"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("3 of 4 files written, 1 failed"), std::string::npos) << r.err;
        // The output would have been named broken.png, because --format replaces the extension.
        EXPECT_FALSE(cli_test::file_exists(out + "/broken.png"));
        imaging::ThumbnailOptions crop;
        crop.crop = true;
        for (int i = 0; i < 3; ++i) {
            const std::string in = dir_ / ("photo" + std::to_string(i) + ".jpg");
            // The expected thumbnail is made from the JPEG file and not from the image in memory,
            // whose pixels the JPEG no longer holds exactly.
            ImagePtr expected(imaging::thumbnail(in.c_str(), 40, 40,
                                                 imaging::ResizeFilterKind::Lanczos3, crop));
            ImagePtr written = cli_test::load(out + "/photo" + std::to_string(i) + ".png");
            EXPECT_TRUE(cli_test::same_image(expected.get(), written.get())) << i;
            // The photos are wider than high, so exactly 40 x 40 shows that crop fills the whole
            // box.
            EXPECT_EQ(written->w(), 40);
            EXPECT_EQ(written->h(), 40);
        }
    }
}

TEST_F(Batch, PlainLinesWhenStandardErrorIsNotATerminal) {
    const test_support::CommandResult r = cli_test::imaging_run(
        {"batch", dir_ / "out", dir_ / "in0.png", dir_ / "in1.png", "--", "invert"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[1/2] "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[2/2] "), std::string::npos) << r.err;
    // A carriage return would mean a progress bar that redraws its line, which would clutter a
    // log.
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no bar when not a terminal";
    // Writes into the folder the first run filled, so it also shows that an existing in0.png does
    // not stop a batch.
    const test_support::CommandResult quiet =
        cli_test::imaging_run({"batch", "--quiet", dir_ / "out", dir_ / "in0.png", "--", "invert"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
}

TEST_F(Batch, FormatChangesTheExtensionOfEveryOutput) {
    // Nothing follows the '--': an empty chain is allowed and only converts the files.
    const test_support::CommandResult r = cli_test::imaging_run(
        {"batch", "--format", "bmp", dir_ / "out", dir_ / "in0.png", dir_ / "in3.png", "--"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(cli_test::same_image(images_[0].get(), cli_test::load(dir_ / "out/in0.bmp").get()));
    EXPECT_TRUE(cli_test::same_image(images_[3].get(), cli_test::load(dir_ / "out/in3.bmp").get()));
}

TEST_F(Batch, TwoInputsOfOneNameAreRefusedBeforeAnythingIsWritten) {
    std::filesystem::create_directory(dir_ / "other");
    std::filesystem::copy_file(dir_ / "in0.png", dir_ / "other/in0.png");
    const test_support::CommandResult r = cli_test::imaging_run(
        {"batch", dir_ / "out", dir_ / "in0.png", dir_ / "other/in0.png", "--", "invert"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("would both be written to"), std::string::npos) << r.err;
    // Not even the folder may exist, so the names must be compared before it is created.
    EXPECT_FALSE(cli_test::file_exists(dir_ / "out"));
}

}  // namespace
