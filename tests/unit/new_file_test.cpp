// Writing and reading the files commands name: what is at the target decides
// how it is written, paths no file can have are refused, and nothing waits
// on a FIFO for good.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <string>

#include "platform/files/new_file.h"
#include "platform/files/read_file.h"
#include "support/scratch_dir.h"

using helper::files::NewFile;
using helper::files::readRegularFile;
using helper::files::replaceFile;
using testing_support::readBytes;
using testing_support::ScratchDir;
using testing_support::writeBytes;

namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// Runs `job` on another thread and fails the test if it takes longer than a
// loaded machine could need, instead of hanging the suite.
template <typename Job>
auto withinSeconds(int seconds, Job job) {
    auto result = std::async(std::launch::async, job);
    EXPECT_EQ(result.wait_for(std::chrono::seconds(seconds)), std::future_status::ready);
    return result.get();
}

}  // namespace

TEST(NewFile, APathHoldingNulOrNamingNoFileIsRefused) {
    ScratchDir dir;
    writeBytes(dir / "a", "kept");
    const std::string cut = dir / std::string("a\0.jpg", 6);  // the system would read ".../a"
    for (const std::string& path : {cut, std::string(), dir / "a/", dir.path()}) {
        EXPECT_FALSE(replaceFile(path, bytesOf("new"))) << path;
        EXPECT_FALSE(NewFile::create(path, ".part.mov")) << path;
    }
    EXPECT_FALSE(readRegularFile(cut));
    EXPECT_EQ(readBytes(dir / "a"), "kept");
    EXPECT_EQ(dir.entries(), std::set<std::string>{"a"});
}

TEST(NewFile, NewFilesAreTheOwnersAloneUnlessTheDirectorysDefaultAclSaysOtherwise) {
    ScratchDir dir;
    mode_t old = ::umask(022);
    ASSERT_TRUE(replaceFile(dir / "shot.jpg", bytesOf("x")));
    writeBytes(dir / "earlier.jpg", "0644 before");
    ::chmod((dir / "earlier.jpg").c_str(), 0644);
    ASSERT_TRUE(replaceFile(dir / "earlier.jpg", bytesOf("y")));
    EXPECT_EQ(modeOf(dir / "shot.jpg") & 0777, 0600u);
    EXPECT_EQ(modeOf(dir / "earlier.jpg") & 0777, 0600u);

    // A default ACL of user rw, group r, other r (the kernel's binary form:
    // version 2, then tag, permissions, id per entry).
    ::mkdir((dir / "shared").c_str(), 0755);
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    struct {
        std::uint32_t version = 2;
        Entry entries[3] = {{0x01, 6, ~0u}, {0x04, 4, ~0u}, {0x20, 4, ~0u}};
    } acl;
    if (::setxattr((dir / "shared").c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) !=
        0) {
        ::umask(old);
        GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
    }
    ASSERT_TRUE(replaceFile(dir / "shared/shot.jpg", bytesOf("z")));
    ::umask(old);
    EXPECT_EQ(modeOf(dir / "shared/shot.jpg") & 0777, 0644u);
}

TEST(NewFile, NamesAsLongAsTheSystemAllowsStillWork) {
    ScratchDir dir;
    for (std::size_t length : {233u, 246u, 255u}) {
        std::string name(length, 'n');
        ASSERT_TRUE(replaceFile(dir / name, bytesOf("jpeg"))) << length;
        auto segment = NewFile::create(dir / name, ".part.mov");
        ASSERT_TRUE(segment) << length << ": " << std::strerror(errno);
        ASSERT_EQ(::write(segment->fd(), "mov", 3), 3);
        ASSERT_TRUE(segment->commit()) << length;
        EXPECT_EQ(readBytes(dir / name), "mov");
        ::unlink((dir / name).c_str());
    }
    EXPECT_TRUE(dir.entries().empty());
}

TEST(NewFile, AStableTemporaryIsMadeAfreshAndNeverThroughALink) {
    ScratchDir dir;
    writeBytes(dir / "victim", "precious");
    // A link planted at the temporary's name: removed, never followed.
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "seg.mov.part.mov").c_str()), 0);
    auto file = NewFile::create(dir / "seg.mov", ".part.mov");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->temporaryPath(), dir / "seg.mov.part.mov");
    EXPECT_TRUE(S_ISREG(modeOf(dir / "seg.mov.part.mov")));
    ASSERT_EQ(::write(file->fd(), "segment", 7), 7);
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(readBytes(dir / "victim"), "precious");
    EXPECT_EQ(readBytes(dir / "seg.mov"), "segment");
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"seg.mov", "victim"}));

    // Dropped without commit: the temporary goes, the target stays.
    { auto dropped = NewFile::create(dir / "seg.mov", ".part.mov"); }
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"seg.mov", "victim"}));
    EXPECT_EQ(readBytes(dir / "seg.mov"), "segment");
}

TEST(NewFile, WhatIsAtTheTargetDecidesHowItIsWritten) {
    ScratchDir dir;
    // A symbolic link to a regular file: the file it names is replaced and
    // the link stays a link.
    writeBytes(dir / "real.jpg", "old");
    ASSERT_EQ(::symlink("real.jpg", (dir / "link.jpg").c_str()), 0);
    ASSERT_TRUE(replaceFile(dir / "link.jpg", bytesOf("new")));
    EXPECT_TRUE(S_ISLNK(modeOf(dir / "link.jpg")));
    EXPECT_EQ(readBytes(dir / "real.jpg"), "new");

    // A link to nothing, or to a directory: refused, the link left alone.
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling.jpg").c_str()), 0);
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "dirlink").c_str()), 0);
    EXPECT_FALSE(replaceFile(dir / "dangling.jpg", bytesOf("x")));
    EXPECT_FALSE(replaceFile(dir / "dirlink", bytesOf("x")));
    EXPECT_TRUE(S_ISLNK(modeOf(dir / "dangling.jpg")));

    // A character device is written in place and stays a device.
    ASSERT_TRUE(replaceFile("/dev/null", bytesOf("discarded")));
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));

    // A FIFO: with a reader it gets the bytes and stays a FIFO; without one
    // the write fails at once rather than waiting for a reader.
    const std::string fifo = dir / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(withinSeconds(10, [&] { return replaceFile(fifo, bytesOf("lost")); }));
    auto reader = std::async(std::launch::async, [&] { return readBytes(fifo); });
    // The reader's open waits for a writer, so try until one is there.
    bool written = false;
    for (int i = 0; i < 500 && !written; ++i) {
        written = replaceFile(fifo, bytesOf("through the pipe"));
        if (!written) ::usleep(10000);
    }
    EXPECT_TRUE(written);
    EXPECT_EQ(reader.get(), "through the pipe");
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"real.jpg", "link.jpg", "dangling.jpg",
                                                    "dirlink", "pipe.jpg"}));
}

TEST(NewFile, AFifoWhoseReaderTakesNothingFailsTheWriteInsteadOfWaiting) {
    ScratchDir dir;
    const std::string fifo = dir / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that has the FIFO open and never reads: the pipe fills after
    // its first 64 KiB.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string picture(4 << 20, 'x');
    EXPECT_FALSE(withinSeconds(30, [&] { return replaceFile(fifo, bytesOf(picture)); }));
    ::close(reader);
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    EXPECT_EQ(dir.entries(), std::set<std::string>{"pipe.jpg"});
}

TEST(ReadRegularFile, OnlyRegularFilesAreReadAndNothingWaits) {
    ScratchDir dir;
    writeBytes(dir / "file", "contents");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("fifo", (dir / "link-to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("file", (dir / "link-to-file").c_str()), 0);
    auto read = [&](const std::string& name) {
        return withinSeconds(10, [&] { return readRegularFile(dir / name); });
    };
    EXPECT_FALSE(read("fifo"));
    EXPECT_FALSE(read("link-to-fifo"));
    EXPECT_FALSE(read("."));
    EXPECT_FALSE(withinSeconds(10, [] { return readRegularFile("/dev/zero"); }));
    auto file = read("link-to-file");
    ASSERT_TRUE(file);
    EXPECT_EQ(std::string(file->begin(), file->end()), "contents");
    auto head = readRegularFile(dir / "file", 3);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), 3u);
}
