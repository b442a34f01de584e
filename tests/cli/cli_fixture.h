// Shared by the command-line tests: the path of the imaging program, a temporary folder, image
// files written and read through the file layer, and image comparison.
#ifndef TESTS_CLI_CLI_FIXTURE_H
#define TESTS_CLI_CLI_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/io.h"
#include "tests/cli/run_command.h"

namespace cli_test {

#ifndef IMAGING_CLI_PATH
#error "IMAGING_CLI_PATH names the imaging program"
#endif

// Gives the command-line tests what they share: a way to run the program, a temporary folder, and
// helpers that write, read and compare images. A test typically saves inputs in a TempDir, passes
// their paths to imaging_run, then loads the output and hands it to same_image. The helpers report
// trouble as GoogleTest failures with the file layer's message. The program's path is fixed when
// the tests are built.
inline std::string program() {
    return IMAGING_CLI_PATH;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "imaging-cli-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer that ends
        // in a null byte.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) path_ = buffer.data();
    }
    ~TempDir() {
        // With an error code, a failed removal does not throw; a filesystem_error leaving a
        // destructor would end the test program. An empty path means no folder was made, and
        // nothing is removed.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Only joins the text; a name may contain subfolders, but nothing is created.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs the imaging program with args (in folder cwd when given).
inline test_support::CommandResult imaging_run(const std::vector<std::string>& args,
                                               const std::string& input = std::string(),
                                               const std::string& cwd = std::string()) {
    // The program's path goes first and args holds only the words after it.
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run_command(argv, input, cwd);
}

inline std::string describe(const test_support::CommandResult& r) {
    return "exit status " + std::to_string(r.status) + "\nstderr: " + r.err;
}

inline bool file_exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, not
// an error.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier contents of the file.
inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline void save(const Fl_RGB_Image* image, const std::string& path) {
    imaging::IoStatus status;
    // ASSERT_TRUE returns from this function only; the calling test records a failure but goes on.
    // It also requires a void return type, which is why load and decode use EXPECT_TRUE.
    ASSERT_TRUE(imaging::save_image(image, path.c_str(), imaging::FileFormat::ByExtension,
                                    imaging::SaveOptions(), &status))
        << path << ": " << status.message;
}

inline imaging::ImagePtr load(const std::string& path) {
    imaging::IoStatus status;
    imaging::ImagePtr image(imaging::load_image(path.c_str(), &status));
    // After a failure the result is null, which same_image accepts and reports as "no image".
    EXPECT_TRUE(image) << path << ": " << status.message;
    return image;
}

inline imaging::ImagePtr decode(const std::string& bytes) {
    imaging::IoStatus status;
    imaging::ImagePtr image(imaging::load_image_from_memory(bytes.data(), bytes.size(), &status));
    EXPECT_TRUE(image) << status.message;
    return image;
}

inline const std::uint8_t* pixels(const Fl_RGB_Image* image) {
    const char* const* d = const_cast<Fl_RGB_Image*>(image)->data();
    return d ? reinterpret_cast<const std::uint8_t*>(d[0]) : nullptr;
}

// Same size, depth and pixel bytes.
inline testing::AssertionResult same_image(const Fl_RGB_Image* expected,
                                           const Fl_RGB_Image* actual) {
    if (!expected) return testing::AssertionFailure() << "no expected image";
    if (!actual) return testing::AssertionFailure() << "no image";
    // Must come before the loop: the byte count is taken from expected and is used to index both
    // images.
    if (expected->w() != actual->w() || expected->h() != actual->h() ||
        expected->d() != actual->d())
        return testing::AssertionFailure()
               << "expected " << expected->w() << "x" << expected->h() << "x" << expected->d()
               << ", got " << actual->w() << "x" << actual->h() << "x" << actual->d();
    // Compares one unbroken run of bytes, so both images must have rows without padding. The cast
    // comes first so that the product is not computed in int.
    const std::size_t n = std::size_t(expected->w()) * expected->h() * expected->d();
    const std::uint8_t* a = pixels(expected);
    const std::uint8_t* b = pixels(actual);
    // The message gives the byte and its pixel: in a depth 3 image, byte 7 belongs to pixel 7 / 3
    // = 2.
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return testing::AssertionFailure()
                   << "byte " << i << " (pixel " << i / expected->d() << "): expected " << int(a[i])
                   << ", got " << int(b[i]);
    }
    return testing::AssertionSuccess();
}

// Standard output pointed at /dev/null for its lifetime (the polygon fill prints on it).
class QuietStdout {
public:
    QuietStdout() {
        // Text still in the buffer belongs to the real output and must leave before the switch.
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        // Descriptor 1 now refers to /dev/null by itself, so the extra descriptor can be closed.
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        // Flushed while descriptor 1 still points at /dev/null; after the dup2 below, the
        // held-back text would appear on the real output.
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

}  // namespace cli_test

#endif  // TESTS_CLI_CLI_FIXTURE_H
