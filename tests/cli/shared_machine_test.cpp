// The command on a shared machine: /dev/stdout is the real standard output, --crossings may not
// name one of the command's own files, list files that are folders, devices or binary are refused
// with a readable reason, `info /dev/zero` ends, a batch names a path it cannot resolve, and a save
// interrupted by SIGTERM leaves no temporary (none readable by others while it ran).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/io.h"
#include "tests/cli/cli_fixture.h"
#include "tests/test_support.h"

namespace {

using cli_test::TempDir;

class SharedMachine : public testing::Test {
protected:
    void SetUp() override {
        photo_.reset(test_support::random_image(40, 30, 3, 21));
        cli_test::save(photo_.get(), dir_ / "photo.png");
        cli_test::save(photo_.get(), dir_ / "logo.png");
    }
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            const std::string name = e.path().filename().string();
            if (name.find(".tmp") != std::string::npos) found.push_back(name);
        }
        return found;
    }
    TempDir dir_;
    imaging::ImagePtr photo_;
};

std::string encoded_png(const Fl_RGB_Image* image) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(imaging::encode_image(image, imaging::FileFormat::Png, &bytes));
    return std::string(bytes.begin(), bytes.end());
}

// While the command runs, descriptor 1 points at standard error: /dev/stdout and /dev/fd/1 must
// still name the real standard output (here a pipe), and nothing of the image goes to standard
// error.
TEST_F(SharedMachine, DevStdoutIsTheRealStandardOutput) {
    imaging::ImagePtr expected(imaging::invert(photo_.get()));
    for (const std::string target : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        const test_support::CommandResult r =
            cli_test::imaging_run({dir_ / "photo.png", "invert", "--format", "png", target});
        ASSERT_EQ(r.status, 0) << target << ": " << r.err;
        EXPECT_EQ(r.out, encoded_png(expected.get())) << target;
        EXPECT_TRUE(r.err.empty()) << target << ": " << r.err;
    }
}

// --crossings naming the input, the output (existing or not) or a file of the chain is refused
// before anything is written: the input stays as it was and no output appears.
TEST_F(SharedMachine, CrossingsFileMayNotBeOneOfTheCommandsFiles) {
    const std::string input = cli_test::read_file(dir_ / "photo.png");
    cli_test::write_file(dir_ / "old.png", input);
    struct Case {
        std::string crossings, output, role;
    };
    const Case cases[] = {{dir_ / "photo.png", dir_ / "out.png", "input"},
                          {dir_ / "old.png", dir_ / "old.png", "output"},
                          {dir_ / "new.png", dir_ / "new.png", "output"},
                          {dir_ / "logo.png", dir_ / "out.png", "file of an operation"}};
    for (const Case& c : cases) {
        const test_support::CommandResult r = cli_test::imaging_run(
            {dir_ / "photo.png", "composite", dir_ / "logo.png", "0,0", "polygon", "2,2", "30,4", "10,20",
             "red", "--crossings", c.crossings, c.output});
        EXPECT_EQ(r.status, 1) << c.crossings << ": " << r.err;
        EXPECT_NE(r.err.find("is the " + c.role), std::string::npos) << r.err;
        EXPECT_EQ(cli_test::read_file(dir_ / "photo.png"), input);
        EXPECT_EQ(cli_test::read_file(dir_ / "old.png"), input);
        EXPECT_FALSE(cli_test::file_exists(dir_ / "out.png"));
        EXPECT_FALSE(cli_test::file_exists(dir_ / "new.png"));
    }
    EXPECT_TRUE(temporaries().empty());
}

// A list file must be a regular file of bounded size: a folder and /dev/zero are refused with the
// reason (exit 1, never an abort); a binary file's bytes are shown quoted (\xHH) and cut.
TEST_F(SharedMachine, ListFilesThatAreNotTextAreRefusedReadably) {
    std::string binary;
    for (int i = 0; i < 300; ++i) binary.push_back(static_cast<char>((i * 37 + 128) & 0xFF));
    cli_test::write_file(dir_ / "binary.txt", binary);
    struct Case {
        std::string list, reason;
    };
    const Case cases[] = {{"@.", "a folder"},
                          {"@/dev/zero", "not a regular file"},
                          {"@binary.txt", "\\x"}};
    for (const Case& c : cases) {
        const test_support::CommandResult r =
            cli_test::imaging_run({"photo.png", "outline", c.list, "yellow", "out.png"}, std::string(), dir_.path());
        EXPECT_EQ(r.status, 1) << c.list << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_LT(r.err.size(), 400u) << r.err;
        for (const char ch : r.err) {
            const unsigned char u = static_cast<unsigned char>(ch);
            EXPECT_TRUE(ch == '\n' || (u >= 0x20 && u < 0x7F)) << c.list << ": byte " << int(u) << " in the message";
        }
    }
    EXPECT_FALSE(cli_test::file_exists(dir_ / "out.png"));
}

// `info /dev/zero` ends with a refusal (the first bytes are no known format).
TEST_F(SharedMachine, InfoOfDevZeroEnds) {
    const test_support::CommandResult r = cli_test::imaging_run({"info", "/dev/zero"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("unknown format"), std::string::npos) << r.err;
}

// A batch input whose path cannot be resolved (a loop of links on the way) is named with the
// reason, not taken for a file written over itself.
TEST_F(SharedMachine, BatchNamesAPathItCannotResolve) {
    ASSERT_EQ(symlink("loop", (dir_ / "loop").c_str()), 0);
    const test_support::CommandResult r =
        cli_test::imaging_run({"batch", dir_ / "out", dir_ / "loop/photo.png", "--", "invert"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Too many levels of symbolic links"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("over itself"), std::string::npos) << r.err;
}

// SIGTERM while the output is written: the temporary appears 0600 (watched with inotify, the
// moment it is created), the signal is sent then, and afterwards no temporary is left; the
// command ended by the signal, or, had it finished first, wrote the whole file.
TEST_F(SharedMachine, InterruptedSaveLeavesNoTemporary) {
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir_.path().c_str(), IN_CREATE), 0);
    const std::string output = dir_ / "big.bmp";
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string program = cli_test::program();
        execl(program.c_str(), program.c_str(), "new", "3000x3000", "#204080", output.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string temporary;
    mode_t mode = 0;
    alignas(inotify_event) char buffer[4096];
    while (temporary.empty()) {
        pollfd p = {watch, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 120000), 1) << "no temporary was created";
        const ssize_t n = read(watch, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            const std::string name = event->len ? event->name : "";
            if (temporary.empty() && name.find(".tmp") != std::string::npos) {
                temporary = name;
                struct stat info;
                if (stat((dir_ / name).c_str(), &info) == 0) mode = info.st_mode & 07777;
                kill(pid, SIGTERM);
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(mode == 0 || mode == 0600) << std::oct << mode;
    EXPECT_EQ(temporary[0], '.');
    EXPECT_TRUE(temporaries().empty());
    RecordProperty("ended_by_signal", WIFSIGNALED(status) ? "yes" : "no");
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_FALSE(cli_test::file_exists(output));
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(std::filesystem::file_size(output), 54u + 3000u * 3000u * 3u);
    }
}

}  // namespace
