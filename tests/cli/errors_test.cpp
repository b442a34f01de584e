// Usage errors (exit 2, the argument named) and refusals (exit 1, the toolkit's or the file
// layer's reason): a table of command lines with the status and a piece of the message each must
// give, and for every one of them no output file, and nothing on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/test_support.h"

namespace {

using cli_test::TempDir;

// Runs the program on command lines that must fail and checks how they fail. A table gives the
// words, the exit status and a piece of the message; one test replaces the placeholder words with
// real paths, runs each row and checks that no output appeared. A second test covers a chain that
// fails late, when the output file already exists. The rows share one folder and its inputs, which
// works only because no row may write anything there.
struct ErrorCase {
    // The test replaces a placeholder only when it is the whole word. Besides these three there
    // are SMALL, MISSING, @MISSINGLIST, @BADLIST, OUTJPG, NODIR and DIR; other words reach the
    // program as they stand.
    std::vector<std::string> args;  // IN: an RGB picture of 40 x 30, BAD: a damaged PNG, OUT
    // 2 when the command line cannot be understood; 1 when it can, but a value is out of range or
    // the work is refused.
    int status;
    // Searched for anywhere in the text, so a row quotes only the part that matters to it.
    std::string message;  // a piece of standard error
};

// The rows fix where the two statuses part. 640by480 cannot be read as a size and gives 2, while
// 0x10 is a well-formed size whose width is out of range and gives 1. A 3x3 kernel with three
// weights gives 2, but 16x16 with a single weight gives 1: its 256 weights break the limit of 255,
// and that is reported before the missing weights.
const std::vector<ErrorCase>& error_cases() {
    // Some messages follow from how words are assigned. lanczos4 is no known filter, so the
    // optional FILTER counts as left out and the word is read as the next operation. In "rotate
    // 30" without an output the last word is taken as the output, so 30 is reported as a name
    // without a known extension. The table is built on the first call and lives until the program
    // ends, so the returned reference stays valid.
    static const std::vector<ErrorCase> t = {
        // The command line cannot be read: 2.
        {{}, 2, "usage: imaging"},
        {{"IN"}, 2, "output file is missing"},
        {{"IN", "rotat", "30", "OUT"}, 2, "unknown operation 'rotat'; did you mean 'rotate'?"},
        {{"IN", "sharpn", "4", "OUT"}, 2, "did you mean 'sharpen'?"},
        {{"IN", "zzzzqqq", "OUT"}, 2, "unknown operation 'zzzzqqq'"},
        {{"IN", "rotate", "OUT"}, 2, "rotate: DEGREES is missing"},
        {{"IN", "rotate", "30"}, 2, "output '30': no known extension"},
        {{"IN", "rotate", "abc", "OUT"}, 2, "rotate: DEGREES: 'abc' is not a number"},
        {{"IN", "rescale", "640by480", "OUT"}, 2, "rescale: SIZE: '640by480' is not a size"},
        {{"IN", "rescale", "20x10", "lanczos4", "OUT"}, 2, "unknown operation 'lanczos4'"},
        {{"IN", "crop", "10x10+a+b", "OUT"}, 2, "crop: RECT: '10x10+a+b' is not a rectangle"},
        {{"IN", "blur", "2.5", "OUT"}, 2, "blur: FACTOR: '2.5' is not a whole number"},
        {{"IN", "line", "1,2", "3", "red", "OUT"}, 2, "line: TO: '3' is not a point"},
        {{"IN", "line", "1,2", "3,4", "reddish", "OUT"},
         2,
         "line: COLOR: 'reddish' is not a colour"},
        {{"IN", "line-aa", "1,2", "3,4", "#12345", "OUT"}, 2, "is not a colour"},
        {{"IN", "line-aa", "1,2", "3,4", "0x123456", "OUT"}, 2, "is not a colour"},
        {{"IN", "convolve", "emboss", "OUT"}, 2, "convolve: PRESET: 'emboss' is not one of blur"},
        {{"IN", "kernel", "3x3", "1,2,1", "OUT"}, 2, "a 3x3 kernel takes 9 weights"},
        {{"IN", "polygon", "1,1", "5,5", "red", "OUT"}, 2, "at least 3 corners"},
        {{"IN", "polygon", "1,1,5", "red", "OUT"}, 2, "an odd count of numbers"},
        {{"IN", "lines", "1,1,5,5,6", "red", "OUT"}, 2, "each segment takes four"},
        {{"IN", "lut", "1,2,3", "OUT"}, 2, "a table takes 256 values"},
        {{"IN", "invert", "new", "8x8", "red", "OUT"}, 2, "new makes an input image"},
        {{"IN", "composite", "-", "OUT"}, 2, "only for the input image"},
        {{"IN", "invert", "out.xyz"}, 2, "no known extension"},
        {{"IN", "--bogus", "OUT"}, 2, "unknown option '--bogus'"},
        {{"IN", "--thread", "2", "OUT"}, 2, "did you mean '--threads'?"},
        {{"IN", "--threads", "many", "OUT"}, 2, "--threads: 'many' is not a whole number"},
        {{"IN", "--threads"}, 2, "--threads needs a value"},
        {{"IN", "--format", "jp2", "OUT"}, 2, "--format: 'jp2' is not one of"},
        {{"IN", "--jobs", "2", "OUT"}, 2, "--jobs applies to batches"},
        {{"rotate", "30", "IN", "OUT"}, 2, "the first word names the input file"},
        {{"IN", "invert", "--", "OUT"}, 2, "'--' separates a batch's inputs"},
        {{"help", "rotat"}, 2, "did you mean 'rotate'?"},
        {{"batch", "DIR", "IN"}, 2, "the '--' before the chain is missing"},
        {{"batch", "DIR", "--", "invert"}, 2, "no INPUT files"},
        {{"batch", "DIR", "IN", "--", "rotat", "3"}, 2, "did you mean 'rotate'?"},
        {{"batch", "DIR", "-", "--", "invert"}, 2, "standard input ('-') cannot be"},
        // A value out of range: 1, with the range.
        {{"IN", "rescale", "0x10", "OUT"},
         1,
         "rescale: SIZE: width 0 is out of range (1..2147483647)"},
        {{"IN", "gamma", "0", "OUT"}, 1, "gamma: GAMMA 0 is out of range (0.01..100)"},
        {{"IN", "brightness", "-101", "OUT"},
         1,
         "brightness: PERCENT -101 is out of range (-100..10000)"},
        {{"IN", "box-blur", "1", "OUT"}, 1, "box-blur: N 1 is out of range (2..1001)"},
        {{"IN", "add-alpha", "1.5", "OUT"}, 1, "add-alpha: OPACITY 1.5 is out of range (0..1)"},
        {{"IN", "set-alpha", "256", "OUT"}, 1, "set-alpha: LEVEL 256 is out of range (0..255)"},
        {{"IN", "kernel", "16x16", "1", "OUT"}, 1, "has 256 weights, out of range (at most 255)"},
        {{"IN", "--quality", "101", "OUT"}, 1, "--quality 101 is out of range (1..100)"},
        {{"IN", "--compression", "10", "OUT"}, 1, "--compression 10 is out of range (0..9)"},
        {{"IN", "line", "1,2", "3,99999999999", "red", "OUT"}, 1, "is out of range (coordinates"},
        // The toolkit or the file layer refuses: 1, with its reason.
        {{"IN", "crop", "30x30+20+5", "OUT"},
         1,
         "crop 30x30+20+5: rectangle 30x30+20+5 does not lie inside the 40 x 30 (depth 3) image"},
        {{"IN", "rescale", "100000x100000", "OUT"}, 1, "images need fewer than 2^32 bytes"},
        {{"IN", "mask", "SMALL", "OUT"}, 1, "the sizes must match"},
        {{"BAD", "invert", "OUT"}, 1, "PNG:"},
        {{"MISSING", "invert", "OUT"}, 1, "cannot open"},
        {{"IN", "composite", "MISSING", "OUT"}, 1, "composite: "},
        {{"IN", "lines-aa", "@MISSINGLIST", "red", "OUT"}, 1, "lines-aa: SEGMENTS: cannot read"},
        {{"IN", "polygon", "@BADLIST", "red", "OUT"},
         1,
         "badlist.txt:2: 'x' is not a whole number"},
        {{"IN", "add-alpha", "OUTJPG"}, 1, "JPEG"},
        {{"IN", "--max-pixels", "100", "invert", "OUT"}, 1, "100"},
        {{"IN", "invert", "NODIR"}, 1, "cannot write"},
    };
    return t;
}

TEST(Errors, EachGivesItsStatusAndMessageAndWritesNothing) {
    TempDir dir;
    // The sizes matter to the table: the crop row's message names 40 x 30 (depth 3), the mask row
    // needs the second image to differ in size, and --max-pixels 100 must be below 40 * 30 = 1200.
    imaging::ImagePtr photo(test_support::random_image(40, 30, 3, 5));
    imaging::ImagePtr small(test_support::random_image(8, 8, 3, 6));
    cli_test::save(photo.get(), dir / "photo.png");
    cli_test::save(small.get(), dir / "small.png");
    const std::string png = cli_test::read_file(dir / "photo.png");
    // Half the file keeps the PNG signature and header, so the failure is reported as a PNG error
    // and not as an unknown kind of file.
    cli_test::write_file(dir / "bad.png", png.substr(0, png.size() / 2));
    // The bad word stands on the second line, because the matching row expects the message to give
    // the list's name and line, badlist.txt:2.
    cli_test::write_file(dir / "badlist.txt", "1 1\nx 5\n9 9\n");
    for (const ErrorCase& c : error_cases()) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) {
            // In the two list cases below, / binds more tightly than +, so the path is built first
            // and the @ is put in front of it.
            if (a == "IN")
                args.push_back(dir / "photo.png");
            else if (a == "SMALL")
                args.push_back(dir / "small.png");
            else if (a == "BAD")
                args.push_back(dir / "bad.png");
            else if (a == "MISSING")
                args.push_back(dir / "missing.png");
            else if (a == "@MISSINGLIST")
                args.push_back("@" + dir / "missing.txt");
            else if (a == "@BADLIST")
                args.push_back("@" + dir / "badlist.txt");
            else if (a == "OUT")
                args.push_back(dir / "out.png");
            else if (a == "OUTJPG")
                args.push_back(dir / "out.jpg");
            else if (a == "NODIR")
                args.push_back(dir / "no/such/folder/out.png");
            else if (a == "DIR")
                args.push_back(dir / "batch");
            else
                args.push_back(a);
        }
        // The trace shows the row's own words and not the temporary paths, so a failure can be
        // looked up in the table.
        std::string line = "imaging";
        for (const std::string& a : c.args) line += " " + a;
        SCOPED_TRACE(line);
        const test_support::CommandResult r = cli_test::imaging_run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Each message must begin with the program's name. Only the row without arguments is
        // exempt, since it prints the usage text.
        EXPECT_EQ(r.err.rfind("imaging: ", 0) == 0 || c.args.empty(), true) << r.err;
        // A usage error must also point to the help command. Refusals are not checked for this,
        // because their command line was understood.
        if (c.status == 2 && !c.args.empty()) {
            EXPECT_NE(r.err.find("imaging help"), std::string::npos) << r.err;
        }
        // Errors belong on standard error; anything on standard output could be mistaken for image
        // data by a program reading it.
        EXPECT_TRUE(r.out.empty()) << r.out;
        // Checked after each row. Nothing is deleted between rows, so one file written by mistake
        // makes the rows after it fail too; the first failure is the one to look at.
        EXPECT_FALSE(cli_test::file_exists(dir / "out.png"));
        EXPECT_FALSE(cli_test::file_exists(dir / "out.jpg"));
        // For the batch rows even the output folder must be missing, so a faulty command line has
        // to be noticed before the folder is made.
        EXPECT_FALSE(cli_test::file_exists(dir / "batch"));
    }
}

// A chain that fails at its last step leaves an existing output as it was, and no temporary.
TEST(Errors, AFailedChainLeavesTheOldOutputAlone) {
    TempDir dir;
    imaging::ImagePtr photo(test_support::random_image(40, 30, 3, 7));
    cli_test::save(photo.get(), dir / "photo.png");
    // Plain text and not an image, so any write to the file shows up in the comparison below.
    cli_test::write_file(dir / "out.png", "old contents");
    // invert and rotate succeed and only the crop fails: even if the turned image grows to hold
    // its corners it is about 45 x 37, far too small for 500x500.
    const test_support::CommandResult r = cli_test::imaging_run(
        {dir / "photo.png", "invert", "rotate", "10", "crop", "500x500", dir / "out.png"});
    EXPECT_EQ(r.status, 1) << r.err;
    // The message names the step together with its argument, which tells the user which part of
    // the chain failed.
    EXPECT_NE(r.err.find("crop 500x500"), std::string::npos) << r.err;
    EXPECT_EQ(cli_test::read_file(dir / "out.png"), "old contents");
    // Only photo.png and out.png may be in the folder; a temporary file left beside the output
    // would make the count 3.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u);
}

}  // namespace
