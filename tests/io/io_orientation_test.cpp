// Photographs in each of the eight Exif orientations, written by Pillow at test time
// (make_oriented_files.py) as PNG and JPEG: loads are upright exactly as Pillow's
// ImageOps.exif_transpose shows them, keep the stored order when asked, hand back the file's Exif
// block, and a save with that metadata states orientation 1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "imaging/io.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

std::string run_script(const std::string& script, const std::string& folder) {
    const std::string command = std::string(IMAGING_PYTHON) + " '" + std::string(IMAGING_TEST_SOURCE_DIR) +
                                "/io/" + script + "' '" + folder + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::string();
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    if (pclose(pipe) != 0) return "FAILED " + text;
    return text;
}

TEST(IoOrientation, EightOrientationsMatchPillowsExifTranspose) {
    if (access(IMAGING_PYTHON, X_OK) != 0) GTEST_SKIP() << IMAGING_PYTHON << " is not installed";
    io_test::TempDir dir;
    const std::string manifest = run_script("make_oriented_files.py", dir.path());
    ASSERT_EQ(manifest.rfind("FAILED", 0), std::string::npos) << manifest;
    std::istringstream lines(manifest);
    std::string name;
    int orientation = 0, uw = 0, uh = 0, sw = 0, sh = 0, files = 0;
    while (lines >> name >> orientation >> uw >> uh >> sw >> sh) {
        ++files;
        SCOPED_TRACE(name);
        const std::string path = dir.path() + "/" + name;
        imaging::IoStatus status;
        imaging::ImageMetadata metadata;
        imaging::ImagePtr upright(imaging::load_image(path.c_str(), &status, imaging::LoadOptions(), &metadata));
        ASSERT_TRUE(upright) << status.message;
        ASSERT_EQ(upright->w(), uw);
        ASSERT_EQ(upright->h(), uh);
        EXPECT_EQ(test_support::bytes_of(upright.get()), io_test::read_file(path + ".upright"));
        const io_test::Bytes exif = io_test::read_file(path + ".exif");
        EXPECT_EQ(metadata.exif, exif);
        EXPECT_EQ(imaging::exif_orientation_of(metadata.exif), orientation);

        imaging::LoadOptions stored_order;
        stored_order.apply_orientation = false;
        imaging::ImagePtr stored(imaging::load_image(path.c_str(), &status, stored_order));
        ASSERT_TRUE(stored) << status.message;
        ASSERT_EQ(stored->w(), sw);
        ASSERT_EQ(stored->h(), sh);
        EXPECT_EQ(test_support::bytes_of(stored.get()), io_test::read_file(path + ".stored"));

        // Saved upright with the file's metadata: orientation 1, the rest of the block as it was;
        // loading it turns nothing.
        imaging::SaveOptions save;
        save.metadata = &metadata;
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(imaging::encode_image(upright.get(), imaging::FileFormat::Png, &png, save, &status))
            << status.message;
        imaging::ImageMetadata again;
        imaging::ImagePtr reloaded(imaging::load_image_from_memory(png.data(), png.size(), &status,
                                                                   imaging::LoadOptions(), &again));
        ASSERT_TRUE(reloaded) << status.message;
        EXPECT_EQ(test_support::bytes_of(reloaded.get()), test_support::bytes_of(upright.get()));
        EXPECT_EQ(imaging::exif_orientation_of(again.exif), 1);
        std::size_t differing = 0;
        ASSERT_EQ(again.exif.size(), exif.size());
        for (std::size_t i = 0; i < exif.size(); ++i) differing += again.exif[i] != exif[i];
        EXPECT_EQ(differing, orientation == 1 ? 0u : 1u);
        // reset_orientation = false writes the block as given (for pixels kept in stored order).
        save.reset_orientation = false;
        ASSERT_TRUE(imaging::encode_image(stored.get(), imaging::FileFormat::Png, &png, save, &status));
        imaging::ImagePtr kept(imaging::load_image_from_memory(png.data(), png.size(), &status,
                                                               imaging::LoadOptions(), &again));
        ASSERT_TRUE(kept);
        EXPECT_EQ(again.exif, exif);
        EXPECT_EQ(test_support::bytes_of(kept.get()), test_support::bytes_of(upright.get()));
    }
    EXPECT_EQ(files, 16);
}

}  // namespace
