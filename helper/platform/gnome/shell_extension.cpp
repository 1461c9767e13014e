// The GDBus client of the program's GNOME Shell extension.
#include "platform/gnome/shell_extension.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "platform/session/bus.h"

namespace helper::gnome {
namespace {

constexpr const char* kShell = "org.gnome.Shell";
constexpr const char* kPath = "/local/quenlarch/Helper";
constexpr const char* kInterface = "local.quenlarch.Helper";
constexpr const char* kErrorPrefix = "local.quenlarch.Helper.Error.";
constexpr const char* kUnknownForm = "the GNOME Shell extension answered in an unknown form";

// Listing is cheap; a picture is painted and read back by the compositor,
// which on a software renderer under load takes a good part of a second.
constexpr int kListTimeoutMs = 1000;
constexpr int kPictureTimeoutMs = 3000;

// Sanity bounds on what the extension may report.
constexpr int kMaxSide = 16384;

struct ErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};

struct ObjectUnref {
    void operator()(gpointer o) const {
        if (o) g_object_unref(o);
    }
};

// Owns a descriptor. Copying is deleted, since two owners would close the same number twice; a
// negative value is held but not closed, so a failed memfd_create can be stored and tested.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// Matches timeouts and a closed connection by error code, and errors sent over the bus by their
// D-Bus name. For other local errors `name` stays empty, so they reach the last return, which
// passes the message on. A Failure without a kind keeps the type's default.
Failure failureOf(const GError* error, int timeoutMs) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return {"GNOME Shell did not answer within " + std::to_string(timeoutMs) + " ms"};
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
        return {"the session bus closed", Failure::Kind::ShellGone};
    gchar* remote = g_dbus_error_get_remote_error(error);
    std::string name = remote ? remote : "";
    g_free(remote);
    std::string message = error->message;
    if (remote) {
        // GDBus puts the remote error's name in front of its message. Stripping edits the error in
        // place, so it is done on a copy, as `error` is const.
        GError* copy = g_error_copy(error);
        g_dbus_error_strip_remote_error(copy);
        message = copy->message;
        g_error_free(copy);
    }
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == "org.freedesktop.DBus.Error.Disconnected" ||
        name == "org.freedesktop.DBus.Error.NoReply")
        return {"GNOME Shell does not answer on the session bus", Failure::Kind::ShellGone};
    // Here the Shell's name has an owner that answers, but the object, interface or method is not
    // there, so the cause is the extension and not the Shell.
    if (name == "org.freedesktop.DBus.Error.UnknownMethod" ||
        name == "org.freedesktop.DBus.Error.UnknownObject" ||
        name == "org.freedesktop.DBus.Error.UnknownInterface")
        return {kNotEnabled, Failure::Kind::Unusable};
    if (name == std::string(kErrorPrefix) + "Version")
        return {"the GNOME Shell extension is of another version (" + message +
                    "; this program speaks protocol " + std::to_string(kProtocol) +
                    "): install the extension that came with this program",
                Failure::Kind::Unusable};
    if (name == std::string(kErrorPrefix) + "Refused")
        return {"the GNOME Shell extension refused this program (" + message + ")",
                Failure::Kind::Unusable};
    return {"the GNOME Shell extension failed: " + message};
}

// The socket of this program's bus connection. The extension serves a
// connection only while the process the bus names for it holds this
// socket, and no other process did when it was first served.
int connectionSocket(GDBusConnection* conn) {
    GIOStream* stream = g_dbus_connection_get_stream(conn);
    if (!G_IS_SOCKET_CONNECTION(stream)) return -1;
    return g_socket_get_fd(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)));
}

// One method call of the extension; the reply when it has `replyType`.
// Unless `greeting`, the connection's socket is passed as handle 0 and `fd`,
// when not negative, as handle 1.
Result<bus::Variant> callExtension(const char* method, GVariant* parameters, const char* replyType,
                                   int timeoutMs, int fd = -1, bool greeting = false) {
    GDBusConnection* conn = bus::sessionBus();
    if (!conn) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return Failure{"there is no session bus", Failure::Kind::ShellGone};
    }
    std::unique_ptr<GUnixFDList, ObjectUnref> fds;
    if (!greeting) {
        fds.reset(g_unix_fd_list_new());
        int socket = connectionSocket(conn);
        if (socket < 0 || g_unix_fd_list_append(fds.get(), socket, nullptr) < 0 ||
            (fd >= 0 && g_unix_fd_list_append(fds.get(), fd, nullptr) < 0)) {
            if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
            return Failure{"the call's file descriptors could not be passed"};
        }
    }
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        conn, kShell, kPath, kInterface, method, parameters, G_VARIANT_TYPE(replyType),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, fds.get(), nullptr, nullptr, &raw);
    std::unique_ptr<GError, ErrorFree> error(raw);
    if (!reply) {
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT))
            return Failure{kUnknownForm};
        return error ? failureOf(error.get(), timeoutMs) : Failure{"the call failed"};
    }
    return bus::Variant(reply);
}

// A fresh memory file for the extension to write a picture into.
int pictureFile() {
    // MFD_ALLOW_SEALING is needed by readPicture: without it adding a seal fails. The file starts
    // empty and gets its length from the extension. A failure comes back as -1, which the callers
    // test.
    return memfd_create("helper-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

// The RGB rows the extension wrote into `fd`, as an opaque RGBA bitmap,
// after checking the reported size against the file's bytes.
Result<Bitmap> readPicture(int fd, int width, int height, int stride, std::uint32_t size) {
    // A row may carry at most 64 bytes of padding: at a width of 1366 it has 4098 bytes of pixels,
    // so strides from 4098 to 4162 pass. The side limits are tested first, so that width * 3
    // cannot overflow.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || stride < width * 3 ||
        stride > width * 3 + 64)
        return Failure{"the GNOME Shell extension reported an impossible picture size"};
    // The last row has no padding: 1366x768 with a stride of 4100 gives 4100 * 767 + 4098 =
    // 3148798 bytes, and `size` has to equal that exactly.
    std::size_t expected = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height - 1) +
                           static_cast<std::size_t>(width) * 3;
    if (size != expected)
        return Failure{"the GNOME Shell extension's picture does not match its size"};
    // Nobody may shrink the file while it is mapped (reading past its end
    // would end the process).
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0)
        return Failure{"the picture's memory file could not be sealed"};
    // The length is read after the seal is set; the other way round the file could shrink between
    // this test and the mapping. A longer file is accepted, as only `expected` bytes are mapped.
    struct stat st {};
    if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < expected)
        return Failure{"the GNOME Shell extension wrote less than the picture's size"};
    void* mapped = mmap(nullptr, expected, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return Failure{"the picture could not be mapped"};
    const auto* source = static_cast<const std::uint8_t*>(mapped);
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.stride = static_cast<std::size_t>(width) * 4;
    bitmap.format = PixelFormat::RGBA;
    bitmap.pixels.resize(bitmap.stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source + static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.stride;
        for (int x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
    }
    munmap(mapped, expected);
    return bitmap;
}

// The string member `index` of a reply tuple.
std::string stringAt(GVariant* tuple, gsize index) {
    bus::Variant child(g_variant_get_child_value(tuple, index));
    gsize length = 0;
    const char* text = g_variant_get_string(child.get(), &length);
    return std::string(text, length);
}

}  // namespace

// Asks the bus daemon and not the Shell, so a busy Shell does not delay the answer. A failed call
// or a reply of another type counts as false.
bool shellOnBus() {
    bus::Variant reply =
        bus::call(bus::sessionBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kShell));
    if (!reply || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(b)"))) return false;
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

Result<Hello> hello() {
    auto reply = callExtension("Hello", nullptr, "(ub)", bus::kTimeoutMs, -1, true);
    if (auto* failure = std::get_if<Failure>(&reply)) return *failure;
    Hello answer;
    gboolean admitted = FALSE;
    g_variant_get(std::get<bus::Variant>(reply).get(), "(ub)", &answer.protocol, &admitted);
    answer.admitted = admitted;
    return answer;
}

// Empty means the extension can be used. The protocol is compared before `admitted`, so on a
// mismatch the user is told to install the matching extension and not that the program was
// refused. Older and newer protocols both fail, since the test is for equality.
std::optional<Failure> usable() {
    auto greeting = hello();
    if (auto* failure = std::get_if<Failure>(&greeting)) return *failure;
    const Hello& answer = std::get<Hello>(greeting);
    if (answer.protocol != kProtocol)
        return Failure{"the GNOME Shell extension is of another version (it speaks protocol " +
                           std::to_string(answer.protocol) + "; this program speaks protocol " +
                           std::to_string(kProtocol) +
                           "): install the extension that came with this program",
                       Failure::Kind::Unusable};
    if (!answer.admitted)
        return Failure{
            "the GNOME Shell extension refused this program (only the installed "
            "program may use it)",
            Failure::Kind::Unusable};
    return std::nullopt;
}

Result<ShellListing> listWindows() {
    auto reply =
        callExtension("ListWindows", g_variant_new("(uh)", kProtocol, 0), "(s)", kListTimeoutMs);
    if (auto* failure = std::get_if<Failure>(&reply)) return *failure;
    auto listing = listingFromJson(stringAt(std::get<bus::Variant>(reply).get(), 0));
    if (!listing) return Failure{kUnknownForm};
    return std::move(*listing);
}

namespace {

// Both picture calls answer (width, height, stride, byte count, the windows
// as painted in JSON) with the pixels in the memory file `fd` passed along.
Result<Painted> pictureFromReply(const Result<bus::Variant>& reply, int fd) {
    if (auto* failure = std::get_if<Failure>(&reply)) return *failure;
    GVariant* tuple = std::get<bus::Variant>(reply).get();
    int width = 0, height = 0, stride = 0;
    std::uint32_t size = 0;
    g_variant_get_child(tuple, 0, "i", &width);
    g_variant_get_child(tuple, 1, "i", &height);
    g_variant_get_child(tuple, 2, "i", &stride);
    g_variant_get_child(tuple, 3, "u", &size);
    auto painted = paintedFromJson(stringAt(tuple, 4));
    if (!painted) return Failure{kUnknownForm};
    auto bitmap = readPicture(fd, width, height, stride, size);
    if (auto* failure = std::get_if<Failure>(&bitmap)) return *failure;
    Painted result{std::move(std::get<Bitmap>(bitmap)), std::move(painted->painted), {}};
    result.atPaint.windows = std::move(painted->windows);
    return result;
}

}  // namespace

Result<Painted> displayPicture(int monitor, bool everyWindow,
                               const std::vector<std::uint32_t>& windows) {
    Fd file(pictureFile());
    if (file.fd < 0)
        return Failure{"no memory file for the picture: " + std::string(strerror(errno))};
    GVariantBuilder ids;
    g_variant_builder_init(&ids, G_VARIANT_TYPE("au"));
    for (std::uint32_t id : windows) g_variant_builder_add(&ids, "u", id);
    auto reply = callExtension(
        "DisplayPicture", g_variant_new("(uhibauh)", kProtocol, 0, monitor, everyWindow, &ids, 1),
        "(iiius)", kPictureTimeoutMs, file.fd);
    return pictureFromReply(reply, file.fd);
}

Result<Painted> windowPicture(std::uint32_t window) {
    Fd file(pictureFile());
    if (file.fd < 0)
        return Failure{"no memory file for the picture: " + std::string(strerror(errno))};
    auto reply = callExtension("WindowPicture", g_variant_new("(uhuh)", kProtocol, 0, window, 1),
                               "(iiius)", kPictureTimeoutMs, file.fd);
    auto result = pictureFromReply(reply, file.fd);
    // The window's own picture shows that window alone.
    if (auto* painted = std::get_if<Painted>(&result)) painted->painted = {window};
    return result;
}

}  // namespace helper::gnome
