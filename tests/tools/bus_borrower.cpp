// bus_borrower PROGRAM: borrows a bus connection from a process that runs
// PROGRAM. It connects to the session bus (unix:path= addresses), forks,
// and the connecting process execs `PROGRAM --helper` (which waits on its
// standard input), while the child keeps the connection. Once the bus's
// process for the connection runs PROGRAM, the child asks the GNOME Shell
// extension for its window list and for a picture of every window over
// that connection, passing the connection's socket as its own, and prints
// one line per call: "ListWindows ok" or "ListWindows error NAME MESSAGE",
// and likewise for DisplayPicture. Then PROGRAM's input is closed and the
// tool exits once both processes are gone.
//
// The child speaks D-Bus on the raw socket (GDBus message blobs written
// and read by hand): after fork only the forking thread lives, so GDBus's
// worker thread cannot be used in the child.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kProtocol = 2;

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1) {
        line += c;
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) break;
    }
    return line;
}

// A socket to the session bus, authenticated, with fd passing agreed.
int connectBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string prefix = "unix:path=";
    if (!address || std::string(address).rfind(prefix, 0) != 0) return -1;
    std::string path = std::string(address).substr(prefix.size());
    path = path.substr(0, path.find(','));
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);  // no CLOEXEC: PROGRAM inherits it too
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return -1;
    char uid[32];
    std::string hex;
    std::snprintf(uid, sizeof(uid), "%u", getuid());
    for (const char* c = uid; *c; ++c) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", static_cast<unsigned char>(*c));
        hex += two;
    }
    std::string auth = std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
    if (!writeAll(fd, auth.data(), auth.size()) || readLine(fd).rfind("OK ", 0) != 0) return -1;
    const std::string negotiate = "NEGOTIATE_UNIX_FD\r\n";
    if (!writeAll(fd, negotiate.data(), negotiate.size()) ||
        readLine(fd).rfind("AGREE_UNIX_FD", 0) != 0)
        return -1;
    const std::string begin = "BEGIN\r\n";
    return writeAll(fd, begin.data(), begin.size()) ? fd : -1;
}

std::uint32_t serial = 0;

// Sends one method call (with `fds` passed) and returns its reply; null
// when the socket fails.
GDBusMessage* call(int bus, const char* destination, const char* path, const char* interface,
                   const char* method, GVariant* body, const std::vector<int>& fds = {}) {
    GDBusMessage* message = g_dbus_message_new_method_call(destination, path, interface, method);
    if (body) g_dbus_message_set_body(message, body);
    g_dbus_message_set_serial(message, ++serial);
    GUnixFDList* list = g_unix_fd_list_new();
    for (int fd : fds) g_unix_fd_list_append(list, fd, nullptr);
    g_dbus_message_set_unix_fd_list(message, list);
    g_object_unref(list);
    gsize size = 0;
    guchar* blob =
        g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_UNIX_FD_PASSING, nullptr);
    g_object_unref(message);
    if (!blob) return nullptr;
    iovec iov{blob, size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * std::max<std::size_t>(fds.size(), 1)));
    if (!fds.empty()) {
        msg.msg_control = control.data();
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * fds.size());
    }
    bool sent = sendmsg(bus, &msg, 0) == static_cast<ssize_t>(size);
    g_free(blob);
    if (!sent) return nullptr;
    const std::uint32_t mine = serial;
    for (;;) {
        std::vector<guchar> bytes(16);
        if (!readAll(bus, bytes.data(), bytes.size())) return nullptr;
        gssize needed = g_dbus_message_bytes_needed(bytes.data(), bytes.size(), nullptr);
        if (needed < 16) return nullptr;
        bytes.resize(static_cast<std::size_t>(needed));
        if (!readAll(bus, bytes.data() + 16, bytes.size() - 16)) return nullptr;
        GDBusMessage* reply = g_dbus_message_new_from_blob(bytes.data(), bytes.size(),
                                                           G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
        if (!reply) return nullptr;
        if (g_dbus_message_get_reply_serial(reply) == mine) return reply;
        g_object_unref(reply);  // a signal, or a reply to something else
    }
}

void report(const char* what, GDBusMessage* reply) {
    if (!reply) {
        std::printf("%s failed\n", what);
    } else if (g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_ERROR) {
        GVariant* body = g_dbus_message_get_body(reply);
        const char* text = "";
        if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)")))
            g_variant_get(body, "(&s)", &text);
        std::printf("%s error %s %s\n", what, g_dbus_message_get_error_name(reply), text);
    } else {
        std::printf("%s ok\n", what);
    }
    std::fflush(stdout);
    if (reply) g_object_unref(reply);
}

// The child: waits until `owner` runs `program`, then borrows `bus`.
int borrow(int bus, pid_t owner, const std::string& program, int programInput) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code error;
    while (std::filesystem::read_symlink("/proc/" + std::to_string(owner) + "/exe", error) !=
           program) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::printf("the connecting process never ran %s\n", program.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    report("ListWindows",
           call(bus, "org.gnome.Shell", "/local/quenlarch/Helper", "local.quenlarch.Helper",
                "ListWindows", g_variant_new("(uh)", kProtocol, 0), {bus}));
    int pixels = memfd_create("borrowed-picture", MFD_CLOEXEC);
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("au"));
    report("DisplayPicture",
           call(bus, "org.gnome.Shell", "/local/quenlarch/Helper", "local.quenlarch.Helper",
                "DisplayPicture", g_variant_new("(uhibauh)", kProtocol, 0, 0, TRUE, &none, 1),
                {bus, pixels}));
    close(programInput);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bus_borrower PROGRAM\n");
        return 2;
    }
    const std::string program = std::filesystem::canonical(argv[1]).string();
    // Both processes are reaped here, the child too once its parent execs
    // and ends.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t connecting = fork();
    if (connecting == 0) {
        int bus = connectBus();
        if (bus < 0) {
            std::printf("no session bus\n");
            _exit(1);
        }
        GDBusMessage* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "Hello", nullptr);
        if (!reply) _exit(1);
        g_object_unref(reply);
        int input[2];
        if (pipe(input) != 0) _exit(1);
        pid_t self = getpid();
        pid_t child = fork();
        if (child == 0) {
            close(input[0]);
            _exit(borrow(bus, self, program, input[1]));
        }
        close(input[1]);
        dup2(input[0], 0);
        close(input[0]);
        execl(program.c_str(), program.c_str(), "--helper", static_cast<char*>(nullptr));
        _exit(127);
    }
    while (wait(nullptr) > 0 || errno == EINTR) {
    }
    return 0;
}
