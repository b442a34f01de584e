// Photographs through the command (files written by Pillow at test time, make_photos.py): the
// colour profile, Exif and XMP carried from input to output byte for byte through a chain, and
// none with --strip; an input turned upright with orientation 1 written, or kept as stored with
// --keep-orientation; grey inputs staying grey and small through rotate 90; `info` naming what a
// file carries; the srgb operation giving convert_to_srgb's bytes.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

#ifndef IMAGING_PYTHON
// Used when the build does not define the interpreter's path.
#define IMAGING_PYTHON "/usr/bin/python3"
#endif

// The photographs of make_photos.py in a folder of the test's own.
class Photos {
public:
    // Writes the pictures by running the script. Without an executable interpreter it returns
    // early with made_ false and an empty error_; when the script fails, error_ holds what it
    // wrote on standard error. Either way the tests skip instead of failing.
    Photos() {
        if (access(IMAGING_PYTHON, X_OK) != 0) return;
        const test_support::CommandResult r = test_support::run_command(
            {IMAGING_PYTHON, std::string(IMAGING_SOURCE_DIR) + "/tests/cli/make_photos.py", dir_.path()});
        made_ = r.status == 0;
        error_ = r.err;
    }
    bool made() const { return made_; }
    const std::string& error() const { return error_; }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    cli_test::TempDir dir_;
    bool made_ = false;
    std::string error_;
};

Bytes bytes_of_file(const std::string& path) {
    const std::string s = cli_test::read_file(path);
    return Bytes(s.begin(), s.end());
}

// Reads a file with the library, not with the command under test, and returns its metadata.
// `image`, when given, takes ownership of the picture. With `upright` false the pixels come as the
// file stores them. A failed load is recorded as a non-fatal failure and leaves a null picture.
imaging::ImageMetadata metadata_of(const std::string& path, imaging::ImagePtr* image = nullptr,
                                   bool upright = true) {
    imaging::ImageMetadata metadata;
    imaging::IoStatus status;
    imaging::LoadOptions options;
    options.apply_orientation = upright;
    imaging::ImagePtr loaded(imaging::load_image(path.c_str(), &status, options, &metadata));
    EXPECT_TRUE(loaded) << path << ": " << status.message;
    if (image) *image = std::move(loaded);
    return metadata;
}

// The number of components a JPEG's frame header declares (0 when there is none).
int jpeg_components(const Bytes& jpeg) {
    // Starts after the two-byte start marker and walks from segment to segment. The bound keeps
    // jpeg[i + 9], the furthest byte read, inside the file.
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return 0;
        const int marker = jpeg[i + 1];
        // The length is stored with its high byte first.
        const std::size_t length = (std::size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
        // In a frame header the marker (2 bytes), length (2), precision (1), height (2) and width
        // (2) come first, so the component count is at offset 9.
        if (marker >= 0xC0 && marker <= 0xC2) return jpeg[i + 9];
        // The length counts its own two bytes but not the marker's two: a segment of length 16 at
        // offset 2 is followed by one at 20.
        i += 2 + length;
    }
    return 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test itself.
#define NEED_PHOTOS(photos) \
    if (!(photos).made()) GTEST_SKIP() << "Pillow could not write the photographs: " << (photos).error()

TEST(CliPhotographs, MetadataCarriedThroughTheChainByteForByteAndStripped) {
    Photos photos;
    NEED_PHOTOS(photos);
    // The script leaves the raw blocks beside the picture, so the expected bytes do not pass
    // through the library's own reader.
    const Bytes icc = bytes_of_file(photos / "tagged.icc");
    const Bytes exif = bytes_of_file(photos / "tagged.exif");
    const Bytes xmp = bytes_of_file(photos / "tagged.xmp");
    // Through an ordinary chain, and through a thumbnail that loads the input reduced itself.
    for (const char* output : {"out.png", "out.jpg", "thumb.png"}) {
        SCOPED_TRACE(output);
        const bool thumb = std::string(output) == "thumb.png";
        const test_support::CommandResult r =
            thumb ? cli_test::imaging_run({photos / "tagged.png", "thumbnail", "16x16", photos / output})
                  : cli_test::imaging_run({photos / "tagged.png", "rotate", "90", photos / output});
        ASSERT_EQ(r.status, 0) << cli_test::describe(r);
        imaging::ImagePtr image;
        const imaging::ImageMetadata carried = metadata_of(photos / output, &image);
        // The quarter turn makes the width 32, and the thumbnail's longer side fills the 16 x 16
        // box. The size shows that the operation really ran.
        EXPECT_EQ(image->w(), thumb ? 16 : 32);
        EXPECT_EQ(carried.icc, icc);
        EXPECT_EQ(carried.exif, exif);
        EXPECT_EQ(carried.xmp, xmp);

        // Overwrites the output just checked, so the metadata seen above must be gone from the
        // same path. This run rotates for all three names, thumb.png too.
        const test_support::CommandResult s =
            cli_test::imaging_run({"--strip", photos / "tagged.png", "rotate", "90", photos / output});
        ASSERT_EQ(s.status, 0) << cli_test::describe(s);
        EXPECT_TRUE(metadata_of(photos / output).empty());
    }
}

TEST(CliPhotographs, TurnedUprightWithOrientationOneOrKeptAsStored) {
    Photos photos;
    NEED_PHOTOS(photos);
    const Bytes exif = bytes_of_file(photos / "turned.exif");
    imaging::ImagePtr picture = cli_test::load(photos / "tagged.png");
    imaging::ImagePtr stored;
    // Loaded without applying the orientation: the stored picture is 32 wide, while its upright
    // form is 48 x 32.
    metadata_of(photos / "turned.png", &stored, false);
    ASSERT_EQ(stored->w(), 32);

    // Inverting twice gives 255 - (255 - v) = v, so the picture passes through real operations and
    // comes out with unchanged pixels.
    ASSERT_EQ(cli_test::imaging_run({photos / "turned.png", "invert", "invert", photos / "up.png"}).status, 0);
    imaging::ImagePtr up;
    imaging::ImageMetadata m = metadata_of(photos / "up.png", &up, false);  // as the file stores it
    // The untagged reading of up.png must already equal the upright picture, which proves that the
    // pixels were turned and not just the tag changed.
    EXPECT_TRUE(cli_test::same_image(picture.get(), up.get()));
    EXPECT_EQ(imaging::exif_orientation_of(m.exif), 1);
    // The orientation value changes but the block keeps its size.
    ASSERT_EQ(m.exif.size(), exif.size());

    ASSERT_EQ(cli_test::imaging_run({"--keep-orientation", photos / "turned.png", "invert", "invert",
                                     photos / "kept.png"}).status, 0);
    imaging::ImagePtr kept;
    m = metadata_of(photos / "kept.png", &kept, false);
    // With the option, neither the pixels nor the Exif block may change, since one without the
    // other would show the picture wrongly turned.
    EXPECT_TRUE(cli_test::same_image(stored.get(), kept.get()));
    EXPECT_EQ(m.exif, exif);  // orientation 6 still, so viewers turn it
}

TEST(CliPhotographs, GreyStaysGreyAndSmallThroughRotate) {
    Photos photos;
    NEED_PHOTOS(photos);
    imaging::ImagePtr grey = cli_test::load(photos / "grey.png");
    // The expected turn comes from the library, applied to the decoded picture.
    imaging::ImagePtr turned(imaging::rotate_90_clockwise(grey.get()));
    for (const char* ext : {".png", ".jpg"}) {
        SCOPED_TRACE(ext);
        const std::string in = photos / (std::string("grey") + ext);
        const std::string same = photos / (std::string("same") + ext);
        const std::string rotated = photos / (std::string("rotated") + ext);
        const std::string rgb = photos / (std::string("rgb") + ext);
        // The unturned picture written by the same encoder is the yardstick for the size check
        // below.
        ASSERT_EQ(cli_test::imaging_run({in, same}).status, 0);  // the input's own encoding
        ASSERT_EQ(cli_test::imaging_run({in, "rotate", "90", rotated}).status, 0);
        // The same turn with grey detection switched off shows what the output would be as three
        // channels.
        ASSERT_EQ(cli_test::imaging_run({"--keep-rgb", in, "rotate", "90", rgb}).status, 0);
        const Bytes out = bytes_of_file(rotated);
        if (std::string(ext) == ".png") {
            // Byte 25 of a PNG is its colour type: 8 bytes of signature, 4 of length, 4 of chunk
            // name, 4 of width, 4 of height and 1 of bit depth come before it.
            EXPECT_EQ(out[25], 0);                // colour type grey
            EXPECT_EQ(bytes_of_file(rgb)[25], 2);  // RGB
            EXPECT_TRUE(cli_test::same_image(turned.get(), cli_test::load(rotated).get()));
        } else {
            // JPEG is lossy, so its pixels are not compared, only the number of components.
            EXPECT_EQ(jpeg_components(out), 1);
            EXPECT_EQ(jpeg_components(bytes_of_file(rgb)), 3);
        }
        // A quarter turn changes little for the compressor: within 3 % of the unturned image.
        EXPECT_LE(out.size() * 100, bytes_of_file(same).size() * 103);
        EXPECT_LT(out.size(), bytes_of_file(rgb).size());
    }
}

TEST(CliPhotographs, InfoNamesWhatTheFileCarries) {
    Photos photos;
    NEED_PHOTOS(photos);
    const test_support::CommandResult r =
        cli_test::imaging_run({"info", photos / "turned.png", photos / "grey.png"});
    ASSERT_EQ(r.status, 0) << cli_test::describe(r);
    // The whole line is matched, so the sizes of the blocks written by make_photos.py are part of
    // the expectation and must be updated with it.
    EXPECT_NE(r.out.find("turned.png: 48 x 32 RGB, orientation 6 (shown upright), profile 'sRGB "
                         "built-in' (588 bytes), Exif 46 bytes, XMP 227 bytes\n"),
              std::string::npos)
        << r.out;
    // The grey picture is listed as RGB here, whatever its encoding in the file.
    EXPECT_NE(r.out.find("grey.png: 320 x 240 RGB, no metadata\n"), std::string::npos) << r.out;
}

TEST(CliPhotographs, SrgbOperationConvertsFromTheProfile) {
    // An Adobe RGB picture (profile made with Little CMS), saved with its profile.
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 563.0 / 256.0);
    // One curve serves all three channels, so it is freed once, after the profile has been created
    // from it.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    // Called without a buffer, this just reports the size needed; the second call fills the
    // buffer.
    cmsSaveProfileToMem(profile, nullptr, &size);
    imaging::ImageMetadata metadata;
    metadata.icc.resize(size);
    cmsSaveProfileToMem(profile, metadata.icc.data(), &size);
    cmsCloseProfile(profile);

    cli_test::TempDir dir;
    // A flat colour with red 0x30, green 0x80, blue 0xC0.
    imaging::ImagePtr picture(imaging::create_filled_image(64, 40, 3, 0x3080C0FF));
    imaging::SaveOptions save;
    // Only a pointer is stored, so metadata must outlive the save.
    save.metadata = &metadata;
    ASSERT_TRUE(imaging::save_image(picture.get(), (dir / "adobe.png").c_str(),
                                    imaging::FileFormat::ByExtension, save));
    ASSERT_EQ(cli_test::imaging_run({dir / "adobe.png", "srgb", dir / "srgb.png"}).status, 0);
    imaging::ImagePtr converted;
    const imaging::ImageMetadata after = metadata_of(dir / "srgb.png", &converted);
    // The conversion gets a copy of the metadata, and its result is the profile expected in the
    // output. It runs on `picture` itself, so it must come after adobe.png has been saved.
    imaging::ImageMetadata expected = metadata;
    ASSERT_TRUE(imaging::convert_to_srgb(picture.get(), expected));
    EXPECT_TRUE(cli_test::same_image(picture.get(), converted.get()));
    EXPECT_EQ(after.icc, expected.icc);
    // Without a profile nothing changes.
    ASSERT_EQ(cli_test::imaging_run({"--strip", dir / "adobe.png", dir / "plain.png"}).status, 0);
    // plain.png holds the same pixels without a profile, so srgb has nothing to convert from.
    ASSERT_EQ(cli_test::imaging_run({dir / "plain.png", "srgb", dir / "same.png"}).status, 0);
    EXPECT_TRUE(cli_test::same_image(cli_test::load(dir / "plain.png").get(),
                                     cli_test::load(dir / "same.png").get()));
}

}  // namespace
