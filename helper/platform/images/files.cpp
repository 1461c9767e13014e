// File access with plain POSIX calls: descriptors owned by a small guard,
// every short read or write and EINTR handled.
#include "platform/images/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace helper::images {
namespace {

// Sole owner of one descriptor, closed at scope exit so the early returns below cannot leak it.
// Copying is deleted because a second owner would close the same number twice, perhaps after
// another thread had been given it.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Marks the descriptor gone even when ::close fails, so the destructor after an explicit call
    // does nothing.
    bool close() {
        if (fd_ < 0) return true;
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

  private:
    int fd_;
};

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too: the span would not shrink and the loop would never end.
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// A name no other writer uses at the same time, hidden from anyone watching
// the directory for new screenshots.
std::string temporaryName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    auto slash = path.rfind('/');
    // Keeps the slash: "a/b.png" splits into "a/" and "b.png". Staying in that directory matters
    // because rename cannot cross file systems.
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The longest suffix takes 36 characters (11 for the pid, 10 for the counter, 8 hex digits, 7
    // fixed) plus the terminator.
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.%08x.tmp", static_cast<int>(getpid()),
                  counter.fetch_add(1), static_cast<unsigned>(random()));
    return dir + "." + base + suffix;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, std::size_t limit) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // The size is taken once, so bytes appended later are not read. An empty file gives an empty
    // vector, not nullopt.
    std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(info.st_size), limit);
    bytes.resize(want);
    std::size_t have = 0;
    while (have < want) {
        ssize_t n = ::read(fd.get(), bytes.data() + have, want - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;  // the file shrank while we read it
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    if (path.empty()) return false;
    std::string temporary;
    int raw = -1;
    // Only a name already taken is worth another try; O_EXCL ensures an existing file is never
    // opened and overwritten.
    for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
        temporary = temporaryName(path);
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) return false;
    }
    if (raw < 0) return false;
    Fd fd(raw);
    bool ok = writeAll(fd.get(), bytes);
    // Closed before the rename, since a delayed write error may surface only here. It stands left
    // of && so that it runs even after a failed write.
    ok = fd.close() && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace helper::images
