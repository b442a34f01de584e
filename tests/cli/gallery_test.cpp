// The gallery cannot go stale: docs/make_gallery.sh, run into a temporary folder, must give
// pictures with the pixels of the committed ones (decoded, not compared as files) and the same
// page.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "cli/operations.h"
#include "tests/cli/cli_fixture.h"

namespace {

namespace fs = std::filesystem;

// Collects file names without their folder, so that two folders can be compared as sets whatever
// order directory_iterator gives. It doesn't look into subfolders, and it throws when the folder
// doesn't exist.
std::set<std::string> pictures_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".png") names.insert(entry.path().filename().string());
    return names;
}

TEST(Gallery, RegeneratedPicturesMatchTheCommittedOnes) {
    const std::string docs = std::string(IMAGING_SOURCE_DIR) + "/docs";
    cli_test::TempDir dir;
    const test_support::CommandResult r =
        test_support::run_command({"/bin/bash", docs + "/make_gallery.sh", cli_test::program(),
                                   dir / "gallery", dir / "gallery.md"});
    // Fatal, because every later check reads what the script wrote.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::set<std::string> committed = pictures_in(docs + "/gallery");
    // Equal sets catch a picture missing on either side, and they also ensure that each name in
    // the loop below exists in both folders.
    ASSERT_EQ(pictures_in(dir / "gallery"), committed);
    // Two empty folders would compare equal and leave the loop nothing to check.
    EXPECT_GT(committed.size(), 30u);
    for (const std::string& name : committed) {
        imaging::ImagePtr expected = cli_test::load(docs + "/gallery/" + name);
        imaging::ImagePtr actual = cli_test::load(dir / ("gallery/" + name));
        EXPECT_TRUE(cli_test::same_image(expected.get(), actual.get())) << name;
    }
    // Compared as text, so the page must not depend on the folder it was generated into.
    EXPECT_EQ(cli_test::read_file(dir / "gallery.md"), cli_test::read_file(docs + "/gallery.md"));
}

TEST(Gallery, ShowsEveryOperation) {
    const std::string page =
        cli_test::read_file(std::string(IMAGING_SOURCE_DIR) + "/docs/gallery.md");
    for (const cli::Operation& op : cli::operations()) {
        const std::string word = std::string(op.name);
        // A name counts when it directly follows the program in a command or stands between
        // spaces, as in the middle of a chain. The space after it keeps "rotate" from being found
        // in "rotate-cw ".
        EXPECT_TRUE(page.find("`imaging " + word + " ") != std::string::npos ||
                    page.find(" " + word + " ") != std::string::npos)
            << op.name;
    }
}

}  // namespace
