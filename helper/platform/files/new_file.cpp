// New files with plain POSIX calls: every short write and EINTR handled,
// the temporary created exclusively and never through a symbolic link.
#include "platform/files/new_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/files/signal_cleanup.h"

namespace helper::files {
namespace {

constexpr std::size_t kNameMax = NAME_MAX;  // bytes in one path component

// How long a reader of a FIFO or device may take no data at all before the
// write fails with ETIMEDOUT.
constexpr int kStallMs = 5000;

// Every byte, through short writes and EINTR. On a non-blocking descriptor
// (a FIFO or device written in place) it waits for room as long as the
// other side keeps taking data.
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd room{fd, POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&room, 1, kStallMs);
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) errno = ETIMEDOUT;
            if (ready <= 0) return false;
            continue;  // room, or an error the next write reports
        }
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// Restores errno around clean-up calls that may change it.
struct KeepErrno {
    int saved = errno;
    ~KeepErrno() { errno = saved; }
};

std::string directoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 0600, unless the directory has a default ACL: then the new file takes its
// permissions from that ACL (the kernel ignores the umask there, and the
// mode given only narrows the ACL).
mode_t creationMode(const std::string& directory) {
    ssize_t size = ::getxattr(directory.c_str(), "system.posix_acl_default", nullptr, 0);
    return size > 0 ? 0666 : 0600;
}

// Where the data really goes, by what is at `path` now.
struct Destination {
    std::string path;
    bool special = false;  // a device, FIFO or socket: written in place
};

std::optional<Destination> destinationOf(const std::string& path) {
    if (!usablePath(path) || path.back() == '/') {
        errno = EINVAL;
        return std::nullopt;
    }
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno == ENOENT) return Destination{path};
        return std::nullopt;
    }
    struct stat info = link;
    std::string real = path;
    if (S_ISLNK(link.st_mode)) {
        if (::stat(path.c_str(), &info) != 0) return std::nullopt;  // a link to nothing
        if (S_ISREG(info.st_mode)) {
            char* resolved = ::realpath(path.c_str(), nullptr);
            if (!resolved) return std::nullopt;
            real = resolved;
            std::free(resolved);
        }
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return std::nullopt;
    }
    return Destination{real, !S_ISREG(info.st_mode)};
}

std::string randomName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[10] = {};
    std::size_t have = 0;
    while (have < sizeof random) {
        ssize_t n = ::getrandom(random + have, sizeof random - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    std::string name = ".helper-";
    for (unsigned char r : random) name.push_back(kLetters[r % 36]);
    return name;
}

// target + suffix, or a short hidden name derived from the target's when
// that one would not fit in a path component.
std::string stableTemporary(const std::string& target, const std::string& suffix) {
    std::string name = nameOf(target);
    if (name.size() + suffix.size() <= kNameMax) return target + suffix;
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(name));
    std::string directory = directoryOf(target);
    return (directory == "/" ? "" : directory) + "/.helper-" + hash + suffix;
}

int createExclusively(const std::string& path, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// An unnamed scratch file for data bound for a device or FIFO: nothing to
// rename, and nothing to clean up if the process dies.
int unnamedScratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string directory = tmp && *tmp == '/' ? tmp : "/tmp";
    int fd = ::open(directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = directory + "/.helper-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    return fd;
}

// A device or FIFO opened for writing in place. Without O_NONBLOCK the open
// of a FIFO would wait for a reader for good; with it, no reader is ENXIO.
// The descriptor stays non-blocking, so a reader that stops reading fails
// the write (see writeAll) instead of holding the command for good.
int openInPlace(const std::string& target) {
    int fd;
    do {
        fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool copyInto(int from, int to) {
    bool ok = ::lseek(from, 0, SEEK_SET) == 0;
    std::uint8_t buffer[64 * 1024];
    while (ok) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = writeAll(to, std::span(buffer, static_cast<std::size_t>(n)));
    }
    return ok;
}

}  // namespace

bool usablePath(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos;
}

std::optional<NewFile> NewFile::create(const std::string& target, const std::string& stableSuffix) {
    auto destination = destinationOf(target);
    if (!destination) return std::nullopt;
    NewFile file;
    file.target_ = destination->path;
    if (destination->special) {
        file.targetFd_ = openInPlace(destination->path);
        if (file.targetFd_ < 0) return std::nullopt;
        file.fd_ = unnamedScratch();
        if (file.fd_ < 0) return std::nullopt;
        return file;
    }
    mode_t mode = creationMode(directoryOf(destination->path));
    for (int attempt = 0; attempt < 8 && file.fd_ < 0; ++attempt) {
        if (!stableSuffix.empty()) {
            file.temporary_ = stableTemporary(destination->path, stableSuffix);
            // A leftover of an earlier call goes first; whatever another
            // process puts there meanwhile (a link, say) makes the exclusive
            // create fail and is removed again.
            if (::unlink(file.temporary_.c_str()) != 0 && errno != ENOENT) return std::nullopt;
        } else {
            file.temporary_ = directoryOf(destination->path) + "/" + randomName();
        }
        // Remembered before it exists, so a signal at any moment after the
        // create removes it.
        forgetTemporary(file.slot_);
        file.slot_ = rememberTemporary(file.temporary_);
        file.fd_ = createExclusively(file.temporary_, mode);
        if (file.fd_ < 0 && errno != EEXIST) {
            file.temporary_.clear();  // not ours: the destructor must leave it
            return std::nullopt;
        }
    }
    if (file.fd_ < 0) {
        file.temporary_.clear();
        return std::nullopt;
    }
    return file;
}

NewFile::NewFile(NewFile&& other) noexcept
    : fd_(other.fd_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      targetFd_(other.targetFd_),
      slot_(other.slot_) {
    other.fd_ = -1;
    other.targetFd_ = -1;
    other.temporary_.clear();
    other.slot_ = -1;
}

NewFile::~NewFile() {
    KeepErrno keep;
    discard();
}

void NewFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (targetFd_ >= 0) ::close(targetFd_);
    targetFd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    forgetTemporary(slot_);
    slot_ = -1;
}

bool NewFile::commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    bool ok;
    if (targetFd_ >= 0) {
        ok = copyInto(fd_, targetFd_);
    } else {
        // On disk before the rename, or a crash could leave a truncated file
        // under the final name.
        ok = ::fsync(fd_) == 0;
        if (ok) {
            int rc = ::close(fd_);
            fd_ = -1;
            ok = rc == 0 || errno == EINTR;
        }
        if (ok) ok = ::rename(temporary_.c_str(), target_.c_str()) == 0;
        if (ok) {
            forgetTemporary(slot_);
            slot_ = -1;
            temporary_.clear();
        }
    }
    KeepErrno keep;
    discard();
    return ok;
}

bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    auto file = NewFile::create(path);
    return file && writeAll(file->fd(), bytes) && file->commit();
}

}  // namespace helper::files
