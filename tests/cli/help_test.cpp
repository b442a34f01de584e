// Help comes from the operation table: the overview names every operation, `help OP` shows each
// one's arguments with their ranges and an example, and every example runs as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/operations.h"
#include "tests/cli/cli_fixture.h"
#include "tests/test_support.h"

namespace {

using cli_test::TempDir;

TEST(Help, TheOverviewListsEveryOperationByGroup) {
    const test_support::CommandResult r = cli_test::imaging_run({"--help"});
    ASSERT_EQ(r.status, 0);
    // Group names and operations both come from the tables the program is built around, so a new
    // entry is checked without touching this test.
    for (const char* group : cli::operation_groups())
        EXPECT_NE(r.out.find(std::string(group) + ":"), std::string::npos) << group;
    // The newline and two spaces tie the name to the start of an indented line, and the space
    // after it stops "rotate" from matching the line of "rotate-cw".
    for (const cli::Operation& op : cli::operations())
        EXPECT_NE(r.out.find("\n  " + std::string(op.name) + " "), std::string::npos) << op.name;
    EXPECT_EQ(cli_test::imaging_run({"help"}).out, r.out);
    EXPECT_EQ(cli_test::imaging_run({"-h"}).out, r.out);
}

TEST(Help, EachOperationShowsItsArgumentsRangesAndExample) {
    for (const cli::Operation& op : cli::operations()) {
        const test_support::CommandResult r = cli_test::imaging_run({"help", op.name});
        ASSERT_EQ(r.status, 0) << op.name;
        EXPECT_NE(r.out.find(op.example), std::string::npos) << op.name;
        for (const cli::ArgRule& rule : op.args) {
            // Two spaces on both sides look for the name as a column of its own, not as a word
            // inside a description.
            EXPECT_NE(r.out.find(std::string("  ") + rule.name + "  "), std::string::npos)
                << op.name << " " << rule.name;
            // Numeric arguments alone have a range. The expected wording comes from range_text, so
            // this checks that the page prints the rule, not that the limits are sensible.
            if (rule.type == cli::ArgType::Integer || rule.type == cli::ArgType::Real) {
                EXPECT_NE(r.out.find("range " + cli::range_text(rule)), std::string::npos)
                    << op.name << " " << rule.name;
            }
        }
        // the operation's --help shows the same page
        EXPECT_EQ(cli_test::imaging_run({op.name, "--help"}).out, r.out) << op.name;
    }
    // A filter argument has no range, so one of its accepted words is looked for instead.
    EXPECT_NE(cli_test::imaging_run({"help", "rescale"}).out.find("lanczos3"), std::string::npos);
}

TEST(Help, EveryExampleRunsAsWritten) {
    // The folder holds input files under the names that the examples use, and it is the working
    // directory of each run, so the relative names resolve.
    TempDir dir;
    imaging::ImagePtr photo(test_support::random_image(640, 480, 3, 51));
    imaging::ImagePtr logo(test_support::random_image(24, 16, 4, 52));
    // The mask has the size of photo.png.
    imaging::ImagePtr mask(test_support::random_image(640, 480, 3, 53));
    cli_test::save(photo.get(), dir / "photo.png");
    cli_test::save(logo.get(), dir / "logo.png");
    cli_test::save(mask.get(), dir / "mask.png");
    std::string curve;
    for (int v = 0; v < 256; ++v) curve += std::to_string(v / 2) + "\n";
    // The curve has 256 values, one to a line: 0, 0, 1, 1 and so on up to 127.
    cli_test::write_file(dir / "curve.txt", curve);
    // The second segment carries a colour of its own and the first does not, so both forms are
    // read.
    cli_test::write_file(dir / "lines.txt", "0 0 639 479\n0 479 639 0 #ff0000\n");
    for (const cli::Operation& op : cli::operations()) {
        std::vector<std::string> args;
        std::string example = op.example;
        // The prefix is eight characters long, which is what substr(8) below cuts off.
        ASSERT_EQ(example.rfind("imaging ", 0), 0u) << example;
        // Split like a shell: words separated by spaces, '...' quoting.
        std::string word;
        // `any` remembers that a quote was seen, so that '' still gives an argument although its
        // word is empty.
        bool quoted = false, any = false;
        // The added space ends the last word through the same branch as the others.
        for (char c : example.substr(8) + " ") {
            if (c == '\'') {
                quoted = !quoted;
                any = true;
            } else if (c == ' ' && !quoted) {
                // Several spaces in a row give no empty arguments, since both conditions are false
                // between them.
                if (any || !word.empty()) args.push_back(word);
                word.clear();
                any = false;
            } else {
                word += c;
            }
        }
        const test_support::CommandResult r = cli_test::imaging_run(args, "", dir.path());
        EXPECT_EQ(r.status, 0) << example << "\n" << r.err;
        // The last word of an example is taken as its output file.
        const std::string out = args.back();
        EXPECT_TRUE(cli_test::file_exists(dir / out)) << example;
        // Removed so that a later example with the same output name cannot pass on this one's
        // file.
        std::filesystem::remove(dir / out);
    }
}

TEST(Help, VersionAndNoArguments) {
    const test_support::CommandResult v = cli_test::imaging_run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("imaging ", 0), 0u);
    const test_support::CommandResult none = cli_test::imaging_run({});
    // Running without arguments is a usage error: the text goes to standard error, and standard
    // output stays empty for whatever reads it.
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.out.empty());
    EXPECT_NE(none.err.find("usage: imaging"), std::string::npos);
}

}  // namespace
