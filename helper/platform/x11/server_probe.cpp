// The raw setup request: byte order, protocol 11.0, no authorisation.
#include "platform/x11/server_probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace helper::x11 {
namespace {

// A stopped server's listening socket still completes connections (the
// kernel queues them) until its backlog is full, which connect reports as
// EAGAIN on a non-blocking socket: kFull.
constexpr int kFull = -2;

int connectLocal(const LocalSocket& socketName) {
    sockaddr_un addr{};
    std::size_t offset = socketName.abstract ? 1 : 0;
    if (socketName.path.size() + offset >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + offset, socketName.path.data(), socketName.path.size());
    socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + socketName.path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        int error = errno;
        ::close(fd);
        return error == EAGAIN ? kFull : -1;
    }
    return fd;
}

}  // namespace

std::vector<LocalSocket> localSockets(const std::string& display) {
    char* host = nullptr;
    int number = 0;
    // "unix:N" names the local socket as ":N" does; libxcb 1.17's parser
    // refuses it (1.15's reads it).
    std::string name = display.starts_with("unix:") ? display.substr(4) : display;
    if (!xcb_parse_display(name.c_str(), &host, &number, nullptr)) return {};
    std::string hostName = host ? host : "";
    std::free(host);
    // A full socket path names the file itself.
    if (hostName.starts_with("/")) return {{hostName, false}};
    if (!hostName.empty() && hostName != "unix") return {};
    std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    return {{path, true}, {path, false}};
}

bool answersSetup(int fd, platform::Deadline deadline) {
    // Little-endian byte order mark, pad, major 11, minor 0, empty
    // authorisation name and data, pad.
    const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (send(fd, request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(sizeof request))
        return true;  // the socket is broken: the real connection will say so
    if (!platform::waitForFd(fd, POLLIN, deadline)) return false;
    return true;
}

bool serverAnswers(const std::string& display, platform::Deadline deadline) {
    for (const LocalSocket& s : localSockets(display)) {
        int fd = connectLocal(s);
        if (fd == kFull) return false;
        if (fd < 0) continue;
        bool answered = answersSetup(fd, deadline);
        ::close(fd);
        return answered;
    }
    return true;
}

}  // namespace helper::x11
