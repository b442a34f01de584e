// Chains run left to right: the same steps in another order give another picture, and each order
// gives the library calls made in that order.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/cli/cli_fixture.h"
#include "tests/test_support.h"

namespace {

using cli_test::TempDir;
using imaging::ImagePtr;

// Runs chains of operations through the program and repeats them as library calls in the same
// order; the two pictures must match byte for byte. Inputs are random or plain images saved in a
// temporary folder, and the output is loaded back for the comparison. Further tests cover
// conversion between formats, the info command, the refusal of GIF output and the effect of the
// thread count.
TEST(Chains, StepsRunInTheOrderGiven) {
    TempDir dir;
    ImagePtr photo(test_support::random_image(50, 40, 3, 31));
    cli_test::save(photo.get(), dir / "photo.png");

    // Cropping first takes 30 x 20 from the upright photo and the turn makes it 20 x 30; in the
    // second chain the crop comes last and the result stays 30 x 20.
    ImagePtr a(imaging::crop(photo.get(), 5, 5, 30, 20));
    ImagePtr a2(imaging::rotate_90_clockwise(a.get()));
    ImagePtr a3(imaging::adjust_gamma(a2.get(), 2.0));
    const test_support::CommandResult first = cli_test::imaging_run(
        {dir / "photo.png", "crop", "30x20+5+5", "rotate-cw", "gamma", "2", dir / "a.png"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(cli_test::same_image(a3.get(), cli_test::load(dir / "a.png").get()));

    ImagePtr b(imaging::rotate_90_clockwise(photo.get()));
    ImagePtr b2(imaging::crop(b.get(), 5, 5, 30, 20));
    ImagePtr b3(imaging::adjust_gamma(b2.get(), 2.0));
    const test_support::CommandResult second = cli_test::imaging_run(
        {dir / "photo.png", "rotate-cw", "crop", "30x20+5+5", "gamma", "2", dir / "b.png"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(cli_test::same_image(b3.get(), cli_test::load(dir / "b.png").get()));
    // Guards the test itself: if both orders gave one picture, the checks above could not notice
    // swapped steps.
    EXPECT_FALSE(cli_test::same_image(a3.get(), b3.get()));
}

TEST(Chains, ASourceStartsTheChainAndOptionalArgumentsMayBeLeftOut) {
    TempDir dir;
    // rescale's FILTER, composite's POSITION and sharpen's BORDER left out between steps
    cli_test::save(ImagePtr(imaging::create_filled_image(6, 4, 4, 0x00FF0080u)).get(),
                   dir / "dot.png");
    // A word that does not fit an optional argument starts the next step: after 32x24 comes
    // composite, which is no filter, so rescale uses its default.
    const test_support::CommandResult r = cli_test::imaging_run(
        {"new", "64x48", "#204080", "rescale", "32x24", "composite", dir / "dot.png", "0.5",
         "sharpen", "3", "line-aa", "0,0", "31,23", "white", dir / "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Depth 3, because #204080 has no alpha part.
    ImagePtr image(imaging::create_filled_image(64, 48, 3, 0x204080FFu));
    // The calls from here on spell out the defaults the command line left out: Lanczos3 for the
    // filter, 0,0 for the position and 0 for the border.
    image.reset(imaging::rescale(image.get(), 32, 24, imaging::ResizeFilterKind::Lanczos3));
    ImagePtr dot(imaging::create_filled_image(6, 4, 4, 0x00FF0080u));
    imaging::draw_image_on_image(image.get(), dot.get(), 0, 0, 0.5f);
    image.reset(imaging::sharpen_by_difference(image.get(), 3, 0));
    // The line runs from corner to corner of the rescaled 32 x 24 image, so it would not match if
    // the rescale were skipped.
    imaging::draw_line_aa(image.get(), 0, 0, 31, 23, 0xFFFFFFFFu);
    EXPECT_TRUE(cli_test::same_image(image.get(), cli_test::load(dir / "out.png").get()));
}

TEST(Chains, NoOperationsConvertsTheFormat) {
    TempDir dir;
    ImagePtr photo(test_support::random_image(20, 10, 4, 32));
    cli_test::save(photo.get(), dir / "photo.png");
    // The photo has an alpha channel, and each of these formats must bring back all four channels
    // unchanged.
    for (const char* name : {"out.bmp", "out.pam", "out.png", "out.tif", "out.tiff"}) {
        const test_support::CommandResult r =
            cli_test::imaging_run({dir / "photo.png", dir / name});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(cli_test::same_image(photo.get(), cli_test::load(dir / name).get())) << name;
    }
}

// WebP and TIFF by --format whatever the output's name (the content tells the format on loading),
// `info` on WebP, TIFF and GIF, and GIF output refused with a reason naming PNG.
TEST(Chains, WebpTiffAndGifByNameAndInfo) {
    TempDir dir;
    ImagePtr photo(test_support::random_image(20, 10, 4, 34));
    cli_test::save(photo.get(), dir / "photo.png");
    // The name out.img says nothing about the format, so --format must decide on saving and the
    // file's content on reading. Each pass overwrites the file of the one before.
    for (const char* format : {"webp", "tiff", "tif"}) {
        const test_support::CommandResult r =
            cli_test::imaging_run({"--format", format, dir / "photo.png", dir / "out.img"});
        ASSERT_EQ(r.status, 0) << r.err;
        const test_support::CommandResult info = cli_test::imaging_run({"info", dir / "out.img"});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("20 x 10 RGBA"), std::string::npos) << info.out;
    }
    // Here the option stands after the input file, so options need not come first. Only the status
    // is checked, since lossy WebP changes the pixels.
    const test_support::CommandResult lossy = cli_test::imaging_run({dir / "photo.png", "--quality", "60", dir / "out.webp"});
    ASSERT_EQ(lossy.status, 0) << lossy.err;
    const test_support::CommandResult gif = cli_test::imaging_run({dir / "photo.png", dir / "out.gif"});
    EXPECT_EQ(gif.status, 1);
    EXPECT_NE(gif.err.find("GIF: saving GIF is not supported (save PNG"), std::string::npos) << gif.err;
    // Opening for reading succeeds only if the file exists, so this shows that the refused save
    // left nothing behind.
    EXPECT_FALSE(std::ifstream(dir / "out.gif").good());
}

}  // namespace

namespace {

// The width changes nothing: --threads 1, 3 and the default, and OMP_NUM_THREADS=2, give the
// same bytes and quiet streams.
TEST(Chains, TheThreadCountChangesNothing) {
    TempDir dir;
    ImagePtr photo(test_support::random_image(300, 200, 3, 33));
    cli_test::save(photo.get(), dir / "photo.png");
    std::string first;
    // env -u removes OMP_NUM_THREADS from the inherited environment, so the first run uses the
    // program's own default even where the caller has set the variable.
    const std::vector<std::vector<std::string>> settings = {
        {"/usr/bin/env", "-u", "OMP_NUM_THREADS", cli_test::program()},
        {"/usr/bin/env", "OMP_NUM_THREADS=2", cli_test::program()},
        {cli_test::program(), "--threads", "1"},
        {cli_test::program(), "--threads", "3"}};
    for (const std::vector<std::string>& setting : settings) {
        std::vector<std::string> argv = setting;
        // The output name '-' sends the image to standard output, so the encoded bytes arrive in
        // r.out and no file is needed.
        for (const std::string& w : {dir / "photo.png", std::string("rotate"), std::string("20"),
                                     std::string("blur"), std::string("2"), std::string("-")})
            argv.push_back(w);
        const test_support::CommandResult r = test_support::run_command(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        // Silence is part of the check: a thread setting must not cause a warning.
        EXPECT_TRUE(r.err.empty()) << r.err;
        // The first run supplies the reference; the three later runs are compared with it.
        if (first.empty()) first = r.out;
        EXPECT_EQ(r.out, first) << setting.back();
    }
    // Equal runs could still be equally wrong, so the shared result is also decoded and compared
    // with the library's own rotate and blur.
    ImagePtr turned(imaging::rotate(photo.get(), 20.0f));
    ImagePtr expected(imaging::blurred_copy(turned.get(), 2));
    EXPECT_TRUE(cli_test::same_image(expected.get(), cli_test::decode(first).get()));
}

}  // namespace
