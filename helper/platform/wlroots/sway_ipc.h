// sway's IPC: finding the socket of the compositor this session talks to,
// and requests and events over it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace helper::wlroots {

// Message types this program uses.
enum class IpcType : std::uint32_t {
    Subscribe = 2,
    GetTree = 4,
    GetVersion = 7,
};

// The process at the other end of a connected Unix socket.
std::optional<pid_t> peerPid(int fd);

// The directories a compositor's IPC socket may lie in, most likely first:
// XDG_RUNTIME_DIR, the folder of WAYLAND_DISPLAY when that is a path (a
// compositor running as another user keeps its sockets together) and the
// user's /run/user folder.
std::vector<std::string> socketFolders();

// sway's IPC socket served by the process `compositor`: SWAYSOCK when the
// process behind it is that compositor, else the first sway-ipc.*.sock in
// socketFolders() whose server is. A SWAYSOCK left over from another (or a
// dead) session is never taken.
std::optional<std::string> findIpcSocket(pid_t compositor);

class Ipc {
  public:
    // Nothing when the socket does not accept the connection.
    static std::optional<Ipc> open(const std::string& path);
    Ipc(Ipc&& other) noexcept;
    Ipc& operator=(Ipc&& other) noexcept;
    Ipc(const Ipc&) = delete;
    Ipc& operator=(const Ipc&) = delete;
    ~Ipc();

    // The reply to one request, parsed; nothing when the compositor does
    // not answer within the timeout or the connection broke. Events that
    // arrive before the reply are kept for events().
    std::optional<nlohmann::json> request(IpcType type, const std::string& payload = "");

    // Events received so far (each {"type": N, "body": {...}}), oldest
    // first; taking them empties the queue.
    std::vector<nlohmann::json> events();

    bool broken() const { return fd_ < 0; }

  private:
    explicit Ipc(int fd) : fd_(fd) {}
    bool readMessage(std::uint32_t& type, std::string& body,
                     std::chrono::steady_clock::time_point deadline);
    void close();
    int fd_ = -1;
    std::deque<nlohmann::json> events_;
};

}  // namespace helper::wlroots
