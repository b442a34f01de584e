// Standard output holds only the image with OUTPUT '-', standard input feeds INPUT '-', and the
// polygon fill's crossings go to standard error or to --crossings FILE, never into the image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/io.h"
#include "tests/cli/cli_fixture.h"
#include "tests/test_support.h"

namespace {

using cli_test::TempDir;

class Streams : public testing::Test {
protected:
    void SetUp() override {
        photo_.reset(test_support::random_image(40, 30, 3, 21));
        cli_test::save(photo_.get(), dir_ / "photo.png");
    }
    TempDir dir_;
    imaging::ImagePtr photo_;
};

std::string encoded(const Fl_RGB_Image* image, imaging::FileFormat format) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(imaging::encode_image(image, format, &bytes));
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(Streams, DashWritesTheEncodedImageAndNothingElse) {
    const test_support::CommandResult r =
        cli_test::imaging_run({dir_ / "photo.png", "invert", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    imaging::ImagePtr expected(imaging::invert(photo_.get()));
    EXPECT_EQ(r.out, encoded(expected.get(), imaging::FileFormat::Png));
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(Streams, FormatChoosesTheEncodingOfStandardOutput) {
    const test_support::CommandResult r =
        cli_test::imaging_run({"--format", "pnm", dir_ / "photo.png", "flip", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    imaging::ImagePtr expected(imaging::flip_vertical(photo_.get()));
    EXPECT_EQ(r.out, encoded(expected.get(), imaging::FileFormat::Pnm));
}

// A thumbnail of standard input is imaging::thumbnail_from_memory of its bytes.
TEST_F(Streams, AThumbnailOfStandardInput) {
    imaging::ImagePtr photo(test_support::random_image(96, 64, 3, 22));
    const std::string jpeg = encoded(photo.get(), imaging::FileFormat::Jpeg);
    const test_support::CommandResult r =
        cli_test::imaging_run({"-", "thumbnail", "24x24", "bicubic", "-"}, jpeg);
    ASSERT_EQ(r.status, 0) << r.err;
    imaging::ImagePtr expected(imaging::thumbnail_from_memory(
        jpeg.data(), jpeg.size(), 24, 24, imaging::ResizeFilterKind::Bicubic));
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->w(), 24);
    EXPECT_EQ(expected->h(), 16);
    EXPECT_EQ(r.out, encoded(expected.get(), imaging::FileFormat::Png));
}

TEST_F(Streams, DashReadsStandardInput) {
    const std::string png = cli_test::read_file(dir_ / "photo.png");
    const test_support::CommandResult r =
        cli_test::imaging_run({"-", "rotate-cw", dir_ / "out.bmp"}, png);
    ASSERT_EQ(r.status, 0) << r.err;
    imaging::ImagePtr expected(imaging::rotate_90_clockwise(photo_.get()));
    imaging::ImagePtr actual = cli_test::load(dir_ / "out.bmp");
    EXPECT_TRUE(cli_test::same_image(expected.get(), actual.get()));
    // and through a pipe from one command to the next
    const test_support::CommandResult first =
        cli_test::imaging_run({dir_ / "photo.png", "invert", "-"});
    const test_support::CommandResult second =
        cli_test::imaging_run({"-", "invert", "-"}, first.out);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(cli_test::same_image(photo_.get(), cli_test::decode(second.out).get()));
}

TEST_F(Streams, DamagedStandardInputIsRefused) {
    const test_support::CommandResult r =
        cli_test::imaging_run({"-", "invert", dir_ / "out.png"}, "not an image at all");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("standard input"), std::string::npos) << r.err;
    EXPECT_FALSE(cli_test::file_exists(dir_ / "out.png"));
}

// What fill_polygon prints for a triangle on a 40 x 30 image, computed from its definition: for
// each row r with crossings, the edges' x at y = r, sorted, "%.2f, " each.
std::string triangle_crossings() {
    // Corners (0,0), (39,0), (0,29); an edge from a to b crosses row r when exactly one end lies
    // above it (y < r), at x = (b.x - a.x) (r - a.y) / (b.y - a.y) + a.x.
    std::string text;
    for (int r = 0; r < 30; ++r) {
        std::vector<double> xs;
        const int corners[3][2] = {{0, 0}, {39, 0}, {0, 29}};
        for (int j = 0; j < 3; ++j) {
            const int* a = corners[j];
            const int* b = corners[j == 0 ? 2 : j - 1];
            if ((a[1] < r) == (b[1] < r)) continue;
            xs.push_back(double(b[0] - a[0]) * (double(r - a[1]) / double(b[1] - a[1])) + a[0]);
        }
        if (xs.empty()) continue;
        if (xs.size() == 2 && int(xs[1]) < int(xs[0])) std::swap(xs[0], xs[1]);
        for (double x : xs) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.2f, ", x);
            text += buffer;
        }
        text += "\n";
    }
    return text;
}

TEST_F(Streams, PolygonCrossingsGoToStandardErrorNotIntoTheImage) {
    const test_support::CommandResult r =
        cli_test::imaging_run({dir_ / "photo.png", "polygon", "0,0", "39,0", "0,29", "red", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, triangle_crossings());
    imaging::ImagePtr out = cli_test::decode(r.out);
    ASSERT_TRUE(out);
    EXPECT_EQ(r.out.size(), encoded(out.get(), imaging::FileFormat::Png).size());
    EXPECT_EQ(cli_test::pixels(out.get())[(40 + 1) * 3], 255);  // the fill is red at (1, 1)
    EXPECT_EQ(cli_test::pixels(out.get())[(40 + 1) * 3 + 1], 0);
}

TEST_F(Streams, CrossingsOptionKeepsThemInAFile) {
    const test_support::CommandResult r =
        cli_test::imaging_run({dir_ / "photo.png", "polygon", "0,0", "39,0", "0,29", "red",
                               "--crossings", dir_ / "crossings.txt", dir_ / "out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(cli_test::read_file(dir_ / "crossings.txt"), triangle_crossings());
    // '-' keeps them on standard output when the image goes to a file
    const test_support::CommandResult kept =
        cli_test::imaging_run({dir_ / "photo.png", "polygon", "0,0", "39,0", "0,29", "red",
                               "--crossings", "-", dir_ / "out.png"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.out, triangle_crossings());
}

TEST_F(Streams, TimePrintsEachStepAsJsonOnStandardError) {
    const test_support::CommandResult r =
        cli_test::imaging_run({"--time", dir_ / "photo.png", "invert", "rotate", "30", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("{\"input\":", 0), 0u) << r.err;
    for (const char* step : {"\"step\":\"load\"", "\"step\":\"invert\"", "\"step\":\"rotate 30\"",
                             "\"step\":\"save\"", "\"total_ms\":"})
        EXPECT_NE(r.err.find(step), std::string::npos) << step << " in " << r.err;
    EXPECT_TRUE(cli_test::decode(r.out));
}

}  // namespace
