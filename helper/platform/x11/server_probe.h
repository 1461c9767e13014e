// Whether an X server answers at all, asked over a connection of its own so
// that nothing of the program's real connection is touched: the X
// connection-setup request, which every server answers at once (with
// success, failure or a demand for authentication). A stopped server
// accepts the socket connection but never answers.
#pragma once

#include <string>
#include <vector>

#include "platform/wait/deadline.h"

namespace helper::x11 {

// The local socket of a display name (":1", "unix:1.0", "/tmp/.X11-unix/X1"
// style), tried first as the abstract name Linux servers listen on, then as
// the file; nothing for a display reached over the network.
struct LocalSocket {
    std::string path;
    bool abstract = false;
};
std::vector<LocalSocket> localSockets(const std::string& display);

// False only when a socket of the display accepted the connection and no
// reply began before the deadline; true when the server answered or nothing
// could be asked (no local socket, connection refused: the real connection
// then fails by itself).
bool serverAnswers(const std::string& display, platform::Deadline deadline);

// The same question on a connected socket: sends the setup request and
// waits for the first byte of the reply.
bool answersSetup(int fd, platform::Deadline deadline);

}  // namespace helper::x11
