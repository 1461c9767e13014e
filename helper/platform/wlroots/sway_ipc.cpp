// The i3-compatible IPC wire format: "i3-ipc", payload length and type as
// native 32-bit integers, then the JSON payload. Events carry the high bit
// in their type.
#include "platform/wlroots/sway_ipc.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/wait/deadline.h"

namespace helper::wlroots {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeader = sizeof kMagic + 8;
constexpr std::uint32_t kEventBit = 0x80000000u;
// A compositor that does not answer a request in this time is taken as
// gone; a get_tree of a full desktop takes a few milliseconds.
constexpr std::chrono::milliseconds kReplyTimeout{2000};
// Longer payloads are not a reply of a sane compositor.
constexpr std::uint32_t kMaxPayload = 64u << 20;

int connectUnix(const std::string& path) {
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A compositor that stopped reading fills the socket's buffer; the write
// then waits for room only until the deadline.
bool writeAll(int fd, const char* data, std::size_t size, platform::Deadline deadline) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!platform::waitForFd(fd, POLLOUT, deadline)) return false;
            continue;
        }
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size, platform::Deadline deadline) {
    while (size > 0) {
        if (!platform::waitForFd(fd, POLLIN, deadline)) return false;
        ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool servedBy(const std::string& path, pid_t compositor) {
    int fd = connectUnix(path);
    if (fd < 0) return false;
    std::optional<pid_t> pid = peerPid(fd);
    ::close(fd);
    return pid && *pid == compositor;
}

}  // namespace

std::optional<pid_t> peerPid(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.pid <= 0)
        return std::nullopt;
    return cred.pid;
}

std::vector<std::string> socketFolders() {
    std::vector<std::string> folders;
    auto add = [&](std::string folder) {
        if (folder.empty()) return;
        for (const std::string& f : folders)
            if (f == folder) return;
        folders.push_back(std::move(folder));
    };
    add(env("XDG_RUNTIME_DIR"));
    std::string display = env("WAYLAND_DISPLAY");
    if (auto slash = display.rfind('/'); display.starts_with("/") && slash != std::string::npos)
        add(display.substr(0, slash));
    add("/run/user/" + std::to_string(getuid()));
    return folders;
}

std::optional<std::string> findIpcSocket(pid_t compositor) {
    std::string named = env("SWAYSOCK");
    if (!named.empty() && servedBy(named, compositor)) return named;
    for (const std::string& folder : socketFolders()) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) continue;
        std::optional<std::string> found;
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (!name.starts_with("sway-ipc.") || !name.ends_with(".sock")) continue;
            std::string path = folder + "/" + name;
            if (servedBy(path, compositor)) {
                found = path;
                break;
            }
        }
        closedir(dir);
        if (found) return found;
    }
    return std::nullopt;
}

std::optional<Ipc> Ipc::open(const std::string& path) {
    int fd = connectUnix(path);
    if (fd < 0) return std::nullopt;
    return Ipc(fd);
}

Ipc::Ipc(Ipc&& other) noexcept : fd_(other.fd_), events_(std::move(other.events_)) {
    other.fd_ = -1;
}

Ipc& Ipc::operator=(Ipc&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        events_ = std::move(other.events_);
        other.fd_ = -1;
    }
    return *this;
}

Ipc::~Ipc() {
    close();
}

void Ipc::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Ipc::readMessage(std::uint32_t& type, std::string& body,
                      std::chrono::steady_clock::time_point deadline) {
    char header[kHeader];
    if (!readAll(fd_, header, kHeader, deadline) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return false;
    std::uint32_t length = 0;
    std::memcpy(&length, header + sizeof kMagic, 4);
    std::memcpy(&type, header + sizeof kMagic + 4, 4);
    if (length > kMaxPayload) return false;
    body.resize(length);
    return readAll(fd_, body.data(), length, deadline);
}

std::optional<nlohmann::json> Ipc::request(IpcType type, const std::string& payload) {
    if (fd_ < 0) return std::nullopt;
    std::string message(kMagic, sizeof kMagic);
    std::uint32_t length = static_cast<std::uint32_t>(payload.size());
    std::uint32_t code = static_cast<std::uint32_t>(type);
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&code), 4);
    message += payload;
    platform::Deadline deadline = platform::deadlineAfter(kReplyTimeout);
    if (!writeAll(fd_, message.data(), message.size(), deadline)) {
        close();
        return std::nullopt;
    }
    for (;;) {
        std::uint32_t got = 0;
        std::string body;
        if (!readMessage(got, body, deadline)) {
            close();
            return std::nullopt;
        }
        nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
        if (parsed.is_discarded()) {
            close();
            return std::nullopt;
        }
        if (got & kEventBit) {
            events_.push_back({{"type", got & ~kEventBit}, {"body", std::move(parsed)}});
            continue;
        }
        if (got != code) continue;
        return parsed;
    }
}

std::vector<nlohmann::json> Ipc::events() {
    std::vector<nlohmann::json> taken(events_.begin(), events_.end());
    events_.clear();
    return taken;
}

}  // namespace helper::wlroots
