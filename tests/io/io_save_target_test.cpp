// Where saves write: FIFOs and devices written straight and kept, descriptors named by path,
// targets the caller may not write refused, links in shared sticky folders not followed, dangling
// links and loops refused, owners kept, hard links replaced by name, and a save interrupted by a
// signal leaving no temporary behind (and none readable by others while it ran). The tests run
// as root; the unprivileged cases run in a forked child that takes the uid and gid 65534.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using imaging::FileFormat;
using imaging::IoError;
using imaging::IoStatus;
using io_test::Bytes;

constexpr uid_t kNobody = 65534;

Bytes png_of(const Fl_RGB_Image* image) {
    Bytes out;
    EXPECT_TRUE(imaging::encode_image(image, FileFormat::Png, &out));
    return out;
}

// Runs body in a forked child as uid / gid 65534; the child's exit status (body's result).
int as_nobody(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0)
            _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

// A save the child expects refused with "Permission denied": 0 when it was, 1 when it saved,
// 2 when refused for another reason.
int save_refused(const Fl_RGB_Image* image, const std::string& path) {
    IoStatus status;
    if (imaging::save_image(image, path.c_str(), FileFormat::Png, {}, &status)) return 1;
    return status.code == IoError::CannotWrite &&
                   status.message.find("Permission denied") != std::string::npos
               ? 0
               : 2;
}

class SaveTargets : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the save-target table needs root (to act as another user)";
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
        png_ = png_of(image_.get());
    }
    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const std::string& n : dir_.names())
            if (n.find(".tmp") != std::string::npos) found.push_back(n);
        return found;
    }

    io_test::TempDir dir_;
    test_support::Image image_{io_test::photo_like(24, 16, 3, 5)};
    Bytes png_;
};

// A FIFO with a reader gets the file's bytes and stays a FIFO.
TEST_F(SaveTargets, FifoIsWrittenStraight) {
    const std::string fifo = path("pipe.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    Bytes received;
    std::thread reader([&] { received = io_test::read_file(fifo); });
    IoStatus status;
    EXPECT_TRUE(imaging::save_image(image_.get(), fifo.c_str(), FileFormat::Png, {}, &status)) << status.message;
    reader.join();
    EXPECT_EQ(received, png_);
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(temporaries().empty());
}

// A character device (a copy of /dev/null made with mknod) is written and stays that device.
TEST_F(SaveTargets, CharacterDeviceStaysADevice) {
    const std::string device = path("null.png");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod is not permitted here";
    ASSERT_EQ(chmod(device.c_str(), 0666), 0);
    IoStatus status;
    EXPECT_TRUE(imaging::save_image(image_.get(), device.c_str(), FileFormat::Png, {}, &status)) << status.message;
    struct stat info;
    ASSERT_EQ(lstat(device.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
    EXPECT_TRUE(temporaries().empty());
    // Any user may write the device: no temporary (in a folder it may not write) is needed.
    EXPECT_EQ(as_nobody([&] {
                  return imaging::save_image(image_.get(), device.c_str(), FileFormat::Png) ? 0 : 1;
              }),
              0);
}

// /dev/fd/N and /proc/self/fd/N write to descriptor N itself (here a pipe), at its position.
TEST_F(SaveTargets, DescriptorPathsWriteTheDescriptor) {
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        Bytes received;
        std::thread reader([&] {
            std::uint8_t buffer[4096];
            ssize_t n;
            while ((n = read(ends[0], buffer, sizeof buffer)) > 0) received.insert(received.end(), buffer, buffer + n);
        });
        const std::string target = prefix + std::to_string(ends[1]);
        EXPECT_EQ(imaging::descriptor_of_path(target.c_str()), ends[1]);
        IoStatus status;
        EXPECT_TRUE(imaging::save_image(image_.get(), target.c_str(), FileFormat::Png, {}, &status)) << status.message;
        close(ends[1]);
        reader.join();
        close(ends[0]);
        EXPECT_EQ(received, png_) << target;
    }
    EXPECT_EQ(imaging::descriptor_of_path("/dev/stdout"), 1);
    EXPECT_EQ(imaging::descriptor_of_path("/dev/stderr"), 2);
    EXPECT_EQ(imaging::descriptor_of_path("/dev/fd/x"), -1);
    EXPECT_EQ(imaging::descriptor_of_path("out.png"), -1);
}

// Targets the caller may not write are refused with "Permission denied" and left unchanged, even
// where the caller may write the folder: its own 0444 file, and root's 0644 file.
TEST_F(SaveTargets, TargetsTheCallerMayNotWriteAreRefused) {
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
    const Bytes old{'o', 'l', 'd'};
    const std::string own = path("own.png"), roots = path("roots.png");
    io_test::write_file(own, old);
    ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(own.c_str(), 0444), 0);
    io_test::write_file(roots, old);
    ASSERT_EQ(chmod(roots.c_str(), 0644), 0);
    EXPECT_EQ(as_nobody([&] { return save_refused(image_.get(), own); }), 0);
    EXPECT_EQ(as_nobody([&] { return save_refused(image_.get(), roots); }), 0);
    EXPECT_EQ(io_test::read_file(own), old);
    EXPECT_EQ(io_test::read_file(roots), old);
    struct stat info;
    ASSERT_EQ(stat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_TRUE(temporaries().empty());
}

// Another user's link in a sticky folder anyone may write is not followed, even by root: the file
// it names (root's own 0600 file) and the link stay as they were.
TEST_F(SaveTargets, LinkOfAnotherUserInAStickyFolderIsRefused) {
    const std::string shared = path("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string secret = path("secret");
    const Bytes old{'s', 'e', 'c', 'r', 'e', 't'};
    io_test::write_file(secret, old);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const std::string link = shared + "/out.png";
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
    IoStatus status;
    EXPECT_FALSE(imaging::save_image(image_.get(), link.c_str(), FileFormat::Png, {}, &status));
    EXPECT_EQ(status.code, IoError::CannotWrite);
    EXPECT_NE(status.message.find("Permission denied"), std::string::npos) << status.message;
    EXPECT_EQ(io_test::read_file(secret), old);
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // Nor as a folder on the way: another user's link to a folder of root's.
    const std::string folder_link = shared + "/folder";
    ASSERT_EQ(symlink(dir_.path().c_str(), folder_link.c_str()), 0);
    ASSERT_EQ(lchown(folder_link.c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(imaging::save_image(image_.get(), (folder_link + "/secret").c_str(), FileFormat::Png, {}, &status));
    EXPECT_NE(status.message.find("Permission denied"), std::string::npos) << status.message;
    EXPECT_FALSE(imaging::save_image(image_.get(), (folder_link + "/new.png").c_str(), FileFormat::Png, {}, &status));
    EXPECT_EQ(io_test::read_file(secret), old);
    EXPECT_EQ(access(path("new.png").c_str(), F_OK), -1);
    // Root's own link there is followed.
    ASSERT_EQ(lchown(link.c_str(), 0, 0), 0);
    EXPECT_TRUE(imaging::save_image(image_.get(), link.c_str(), FileFormat::Png, {}, &status)) << status.message;
    EXPECT_EQ(io_test::read_file(secret), png_);
}

// A dangling link and a loop of links are refused and stay links.
TEST_F(SaveTargets, DanglingLinksAndLoopsAreRefused) {
    struct Case {
        const char* name;
        const char* target;
        const char* message;
    };
    ASSERT_EQ(symlink("loop-b.png", path("loop-a.png").c_str()), 0);
    ASSERT_EQ(symlink("loop-a.png", path("loop-b.png").c_str()), 0);
    ASSERT_EQ(symlink("missing.png", path("dangling.png").c_str()), 0);
    const Case cases[] = {{"dangling.png", "missing.png", "does not exist"},
                          {"loop-a.png", "loop-b.png", "Too many levels of symbolic links"}};
    for (const Case& c : cases) {
        IoStatus status;
        EXPECT_FALSE(imaging::save_image(image_.get(), path(c.name).c_str(), FileFormat::Png, {}, &status));
        EXPECT_EQ(status.code, IoError::CannotWrite);
        EXPECT_NE(status.message.find(c.message), std::string::npos) << status.message;
        char buffer[256] = {};
        ASSERT_GT(readlink(path(c.name).c_str(), buffer, sizeof buffer - 1), 0);
        EXPECT_STREQ(buffer, c.target);
    }
    EXPECT_EQ(access(path("missing.png").c_str(), F_OK), -1);
}

// Root replacing another user's file keeps its owner, group and mode; a new file gets 0666 less
// the umask; another hard link to a replaced file keeps the old content.
TEST_F(SaveTargets, OwnerModeAndHardLinks) {
    const std::string theirs = path("theirs.png"), other_name = path("other-name.png");
    const Bytes old{'o', 'l', 'd'};
    io_test::write_file(theirs, old);
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0640), 0);
    ASSERT_EQ(link(theirs.c_str(), other_name.c_str()), 0);
    ASSERT_TRUE(imaging::save_image(image_.get(), theirs.c_str(), FileFormat::Png));
    struct stat info;
    ASSERT_EQ(stat(theirs.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(io_test::read_file(theirs), png_);
    EXPECT_EQ(io_test::read_file(other_name), old);

    const mode_t mask = umask(027);
    ASSERT_TRUE(imaging::save_image(image_.get(), path("new.png").c_str(), FileFormat::Png));
    umask(mask);
    ASSERT_EQ(stat(path("new.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_TRUE(temporaries().empty());
}

// The write of a save stopped by a signal (here SIGXFSZ, from a file-size limit the child sets, so
// that it lands inside the write): the handler finds the temporary 0600, removes it through
// remove_unfinished_saves, and nothing is left; the old target is as it was.
TEST(SaveInterrupted, SignalHandlerRemovesTheTemporary) {
    io_test::TempDir dir;
    const std::string target = dir.path() + "/big.bmp";
    const Bytes old{'o', 'l', 'd'};
    io_test::write_file(target, old);
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    test_support::Image image(io_test::photo_like(200, 200, 3, 9));  // 120 KB as BMP
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        static int folder_fd = -1, report_fd = -1;
        folder_fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        report_fd = report[1];
        struct sigaction action = {};
        action.sa_handler = [](int) {
            // The temporaries' modes, then the cleanup.
            DIR* folder = fdopendir(dup(folder_fd));
            while (dirent* e = folder ? readdir(folder) : nullptr) {
                struct stat info;
                if (e->d_name[0] == '.' && std::strstr(e->d_name, ".tmp") &&
                    fstatat(folder_fd, e->d_name, &info, 0) == 0) {
                    const unsigned mode = info.st_mode & 07777;
                    (void)!write(report_fd, &mode, sizeof mode);
                }
            }
            if (folder) closedir(folder);
            imaging::remove_unfinished_saves();
            _exit(3);
        };
        sigaction(SIGXFSZ, &action, nullptr);
        struct rlimit limit = {16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        imaging::save_image(image.get(), target.c_str(), FileFormat::Bmp);
        _exit(4);
    }
    close(report[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<unsigned> modes;
    unsigned mode = 0;
    while (read(report[0], &mode, sizeof mode) == sizeof mode) modes.push_back(mode);
    close(report[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "the signal did not come during the save";
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0], 0600u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"big.bmp"});
    EXPECT_EQ(io_test::read_file(target), old);
}

}  // namespace
