// The README's examples of the imaging command run as written: every line of the block after the
// "imaging-command-examples" marker, through the shell (pipes included), in one folder holding
// the files they name, with the program first on PATH. Each must exit 0 and leave its output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/test_support.h"

namespace {

std::vector<std::string> readme_examples() {
    const std::string readme = cli_test::read_file(std::string(IMAGING_SOURCE_DIR) + "/README.md");
    std::vector<std::string> lines;
    const std::size_t marker = readme.find("<!-- imaging-command-examples");
    if (marker == std::string::npos) return lines;
    const std::size_t start = readme.find("```sh\n", marker);
    const std::size_t end = readme.find("```", start + 6);
    std::istringstream block(readme.substr(start + 6, end - start - 6));
    for (std::string line; std::getline(block, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(Readme, TheCommandsExamplesRunAsWritten) {
    const std::vector<std::string> examples = readme_examples();
    ASSERT_GE(examples.size(), 5u);
    cli_test::TempDir dir;
    imaging::ImagePtr photo(test_support::random_image(640, 480, 3, 61));
    imaging::ImagePtr logo(test_support::random_image(64, 48, 4, 62));
    cli_test::save(photo.get(), dir / "photo.png");
    cli_test::save(logo.get(), dir / "logo.png");
    cli_test::write_file(dir / "corners.txt", "# x y\n20 20\n600 40\n320 460\n");
    const std::string program_dir = std::filesystem::path(cli_test::program()).parent_path();
    const char* path = std::getenv("PATH");
    for (const std::string& line : examples) {
        SCOPED_TRACE(line);
        const test_support::CommandResult r = test_support::run_command(
            {"/bin/sh", "-c", "PATH='" + program_dir + "':\"$PATH\"; set -e; " + line}, "",
            dir.path());
        EXPECT_EQ(r.status, 0) << r.err << " (PATH " << (path ? path : "") << ")";
        // the last word names the output, except in batches (their OUTDIR is the third)
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        const std::string out = w[1] == "batch" ? w[2] : w.back();
        EXPECT_TRUE(cli_test::file_exists(dir / out)) << out;
    }
}

}  // namespace
